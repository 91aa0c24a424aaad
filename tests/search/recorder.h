// A notification record that writes every callback it receives as one line
// of text, so that tests compare whole call sequences.
#pragma once

#include <string>
#include <vector>

#include "tarn.h"

struct Recorder {
  std::vector<std::string> lines;  // one per callback, in call order
  int rejects = 0;       // found rejects its first that many calls
  int cancelAtBefore = -1;  // cs_cancelSearch at that beforeValueSelection
  int founds = 0;        // found calls so far
  int befores = 0;       // beforeValueSelection calls so far
  CSsearchNotify* notify = nullptr;

  Recorder() {
    notify = cs_createSearchNotify(this);
    cs_searchNotifySetSearchStart(notify, start);
    cs_searchNotifySetSearchEnd(notify, end);
    cs_searchNotifySetBeforeValueSelection(notify, before);
    cs_searchNotifySetAfterValueSelection(notify, after);
    cs_searchNotifySetEnter(notify, enter);
    cs_searchNotifySetLeave(notify, leave);
    cs_searchNotifySetFound(notify, found);
  }
  ~Recorder() { cs_freeSearchNotify(notify); }
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  static Recorder& of(void* data) { return *static_cast<Recorder*>(data); }
  static std::string text(const CSvalueSelection* s) {
    static const char* const kNames[] = {"=", "!=", "<=", "<", ">=", ">"};
    return std::string(kNames[s->method]) + std::to_string(s->value);
  }
  // A no-good as "x0=3 x2<=5": its elements' indices and selections.
  static std::string text(CSnoGood* ng) {
    std::string out;
    for (int i = 0; i < cs_getNbNoGoodElements(ng); ++i) {
      int index;
      CSvalueSelection s;
      cs_getNoGoodElementAt(&index, &s, ng, i);
      if (i) out += ' ';
      out += 'x' + std::to_string(index) + text(&s);
    }
    return out;
  }
  void add(std::string line) { lines.push_back(std::move(line)); }

  static void start(int limit, CSint**, int, void* d) {
    of(d).add("start " + std::to_string(limit));
  }
  static void end(CSbool r, int fails, int limit, CSint**, int, void* d) {
    of(d).add("end " + std::to_string(r) + " " + std::to_string(fails) + " " +
              std::to_string(limit));
  }
  static void before(int depth, int i, const CSvalueSelection* s, CSint**,
                     int, void* d) {
    Recorder& r = of(d);
    r.add("before " + std::to_string(depth) + " x" + std::to_string(i) +
          text(s));
    if (r.befores++ == r.cancelAtBefore) cs_cancelSearch();
  }
  static void after(CSbool ok, int depth, int i, const CSvalueSelection* s,
                    CSint**, int, void* d) {
    of(d).add("after " + std::to_string(ok) + " " + std::to_string(depth) +
              " x" + std::to_string(i) + text(s));
  }
  static void enter(int depth, int i, CSint**, int, void* d) {
    of(d).add("enter " + std::to_string(depth) + " x" + std::to_string(i));
  }
  static void leave(int depth, int i, CSint**, int, void* d) {
    of(d).add("leave " + std::to_string(depth) + " x" + std::to_string(i));
  }
  static CSbool found(int depth, CSint**, int, void* d) {
    Recorder& r = of(d);
    r.add("found " + std::to_string(depth));
    return r.founds++ >= r.rejects;
  }
};
