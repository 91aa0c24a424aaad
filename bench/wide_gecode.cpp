// wide_gecode.cpp - the reference side of the wide-domain benchmark: the
// cases of wide_tarn.c that the reference solver can state as they are
// (its domains stop short of the ends of the 32-bit range), with the same
// output line.
//
//   wide_gecode CASE
//
// Each case posts the same variables and constraints with domain
// propagation where Tarn reasons on domains (rel with IPL_DOM, element, abs
// with IPL_DOM), asks the space for its status and checks what Tarn's case
// checks. A case it has no model for prints nothing and exits 2.
#include <gecode/int.hh>
#include <gecode/minimodel.hh>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>

using namespace Gecode;

namespace {

class Model : public Space {
 public:
  IntVarArray x;
  Model(int n, int lo, int hi) : x(*this, n, lo, hi) {}
  Model(Model& other) : Space(other) { x.update(*this, other.x); }
  Space* copy() override { return new Model(*this); }
};

bool twoRuns(const IntVar& v, int lo1, int hi1, int lo2, int hi2) {
  IntVarRanges r(v);
  if (!r() || r.min() != lo1 || r.max() != hi1) return false;
  ++r;
  if (!r() || r.min() != lo2 || r.max() != hi2) return false;
  ++r;
  return !r();
}

bool eq() {
  Model m(2, 0, 100000000);
  int two[] = {0, 100000000};
  dom(m, m.x[1], IntSet(two, 2));
  rel(m, m.x[0], IRT_EQ, m.x[1], IPL_DOM);
  return m.status() != SS_FAILED && m.x[0].size() == 2;
}

bool absGe() {
  Model m(2, -10000000, 10000000);
  abs(m, m.x[0], m.x[1], IPL_DOM);
  rel(m, m.x[1], IRT_GQ, 5000000);
  return m.status() != SS_FAILED && twoRuns(m.x[0], -10000000, -5000000, 5000000, 10000000);
}

bool varElement() {
  Model m(2, 0, 1000000000);
  rel(m, m.x[0], IRT_LQ, 1);
  IntVarArgs array;
  array << IntVar(m, 0, 0) << IntVar(m, 1000000000, 1000000000);
  element(m, array, m.x[0], m.x[1], IPL_DOM);
  return m.status() != SS_FAILED && m.x[1].size() == 2;
}

bool cycle() {
  Model m(2, 0, 20000000);
  rel(m, m.x[0], IRT_LE, m.x[1]);
  rel(m, m.x[1], IRT_LE, m.x[0]);
  return m.status() == SS_FAILED;
}

bool vadd() {
  Model m(3, 0, 100000000);
  IntVar z(m, 0, 300000000);
  linear(m, IntVarArgs() << m.x[0] << m.x[0] << m.x[1], IRT_EQ, z);
  rel(m, z, IRT_LQ, 5);
  return m.status() != SS_FAILED && m.x[0].max() == 2 && m.x[1].max() == 5;
}

struct Case {
  const char* name;
  bool (*run)();
};

const Case kCases[] = {
    {"eq", eq}, {"abs-ge", absGe}, {"varelement", varElement}, {"cycle", cycle}, {"vadd", vadd},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  for (const Case& c : kCases) {
    if (std::strcmp(argv[1], c.name) != 0) continue;
    auto start = std::chrono::steady_clock::now();
    bool ok = c.run();
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count();
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    std::printf("case=%s\tok=%d\tms=%.1f\tkb=%ld\n", argv[1], ok ? 1 : 0, ms, usage.ru_maxrss);
    return ok ? 0 : 1;
  }
  return 2;
}
