// The disequalities between two variables of a model, posted once the model
// is read: a set of them that are pairwise different (the rows, columns
// and diagonals of a placement problem, stated one pair at a time) becomes
// one all-different, which a variable wakes once where it would wake each
// of the pairs.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <unordered_set>

#include "builtins.h"

namespace fzn {
namespace {

// The most membership tests spent growing cliques: past it, the pairs left
// are posted one by one, so that a model of many sparse disequalities is
// read in time linear in their number.
constexpr int64_t kCliqueBudget = 50000000;

struct PairHash {
  size_t operator()(const std::pair<CSint*, CSint*>& p) const {
    return std::hash<CSint*>{}(p.first) * 31 + std::hash<CSint*>{}(p.second);
  }
};

using PairSet = std::unordered_set<std::pair<CSint*, CSint*>, PairHash>;

std::pair<CSint*, CSint*> ordered(CSint* a, CSint* b) { return std::less<CSint*>{}(a, b) ? std::pair{a, b} : std::pair{b, a}; }

// Grows {u, v} greedily with the neighbours of u, in the order their pairs
// were given, that differ from every member; budget counts the tests.
std::vector<CSint*> clique(CSint* u, CSint* v, const std::vector<CSint*>& around, const PairSet& edges,
                           int64_t& budget) {
  std::vector<CSint*> members{u, v};
  for (CSint* w : around) {
    if (budget <= 0) break;
    if (std::find(members.begin(), members.end(), w) != members.end()) continue;
    bool all = true;
    for (size_t i = 1; i < members.size() && all; i++) all = edges.count(ordered(members[i], w)) > 0;
    budget -= static_cast<int64_t>(members.size());
    if (all) members.push_back(w);
  }
  return members;
}

}  // namespace

bool postDisequalities(const std::vector<std::pair<CSint*, CSint*>>& pairs, std::deque<std::vector<CSint*>>& kept) {
  PairSet edges, covered;
  std::unordered_map<CSint*, std::vector<CSint*>> around;
  for (auto [a, b] : pairs) {
    if (!edges.insert(ordered(a, b)).second) continue;
    around[a].push_back(b);
    around[b].push_back(a);
  }
  int64_t budget = kCliqueBudget;
  for (auto [a, b] : pairs) {
    if (covered.count(ordered(a, b))) continue;
    CSint *u = around[a].size() <= around[b].size() ? a : b, *v = u == a ? b : a;
    std::vector<CSint*> members = clique(u, v, around[u], edges, budget);
    if (members.size() < 3) {
      covered.insert(ordered(a, b));
      if (!cs_Neq(a, b)) return false;
      continue;
    }
    for (size_t i = 0; i < members.size(); i++)
      for (size_t j = i + 1; j < members.size(); j++) covered.insert(ordered(members[i], members[j]));
    std::vector<CSint*>& list = kept.emplace_back(std::move(members));
    if (!cs_AllNeq(list.data(), static_cast<int>(list.size()))) return false;
  }
  return true;
}

}  // namespace fzn
