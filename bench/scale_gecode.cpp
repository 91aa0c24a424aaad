// scale_gecode.cpp - the scale benchmark's reference side: the models of
// scale_tarn.c on Gecode, with the same output line.
//
//   scale_gecode MODEL SIZE
//
// The same variables, domains and constraints are posted (rel for the order
// relations and disequalities, distinct with value propagation for the
// all-different); the reference solver propagates when the space is asked
// for its status, once, not after every posting. The searches are its
// depth-first engine over the branched variables in order, smallest value
// first (INT_VALUES_MIN), stopping at the first solution.
#include <gecode/int.hh>
#include <gecode/minimodel.hh>
#include <gecode/search.hh>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

using namespace Gecode;

namespace {

class Model : public Space {
 public:
  IntVarArray x;
  Model(int n, int lo, int hi) : x(*this, n, lo, hi) {}
  Model(Model& other) : Space(other) { x.update(*this, other.x); }
  Space* copy() override { return new Model(*this); }
};

std::string chain(int n) {
  Model m(n, 0, 2 * n);
  for (int i = 0; i + 1 < n; i++) rel(m, m.x[i], IRT_LE, m.x[i + 1]);
  if (m.status() == SS_FAILED) return "";
  return "x0=" + std::to_string(m.x[0].min()) + ".." + std::to_string(m.x[0].max()) +
         ",xn=" + std::to_string(m.x[n - 1].min()) + ".." + std::to_string(m.x[n - 1].max());
}

// Labels the model's variables in order, smallest value first; the first
// solution, or null.
std::unique_ptr<Model> firstSolution(Model* root) {
  branch(*root, root->x, INT_VAR_NONE(), INT_VALUES_MIN());
  DFS<Model> engine(root);
  return std::unique_ptr<Model>(engine.next());
}

std::string label(int n) {
  auto* root = new Model(n, 0, 1);
  std::unique_ptr<Model> s = firstSolution(root);
  delete root;
  if (!s) return "";
  return "last=" + std::to_string(s->x[n - 1].val());
}

std::string neq(int n) {
  Model m(n + 1, 0, 9);
  for (int i = 0; i < n; i++) rel(m, m.x[i], IRT_NQ, m.x[i + 1]);
  if (m.status() == SS_FAILED) return "";
  return "posted";
}

std::string wide(int n) {
  auto* root = new Model(n, 0, Int::Limits::max);
  for (int i = 0; i < n; i++) rel(*root, root->x[i], IRT_LQ, n - 1);
  distinct(*root, root->x, IPL_VAL);
  std::unique_ptr<Model> s = firstSolution(root);
  delete root;
  if (!s) return "";
  std::string answer = "x=";
  for (int i = 0; i < n && i < 8; i++) answer += std::to_string(s->x[i].val()) + ",";
  return answer;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s chain|label|neq|wide SIZE\n", argv[0]);
    return 2;
  }
  const std::string model = argv[1];
  const int size = std::atoi(argv[2]);
  std::string (*run)(int) = model == "chain"   ? chain
                            : model == "label" ? label
                            : model == "neq"   ? neq
                            : model == "wide"  ? wide
                                               : nullptr;
  if (!run || size < 1) {
    std::fprintf(stderr, "%s: unknown model %s or size %s\n", argv[0], argv[1], argv[2]);
    return 2;
  }
  auto start = std::chrono::steady_clock::now();
  std::string answer = run(size);
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                  .count();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("side=gecode\tmodel=%s\tsize=%d\tanswer=%s\tms=%.3f\trss_kb=%ld\n", argv[1], size,
              answer.empty() ? "FAILED" : answer.c_str(), ms, usage.ru_maxrss);
  return answer.empty() ? 1 : 0;
}
