// Error messages that name the MiniZinc model's place of a FlatZinc item.
#include "errors.h"

#include <fstream>

#include "parser.h"

namespace fzn {

namespace {

// Fields separated by sep; the last one takes the rest of the text.
std::vector<std::string> split(const std::string& text, char sep, size_t most) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (size_t at; fields.size() + 1 < most && (at = text.find(sep, start)) != std::string::npos;
       start = at + 1)
    fields.push_back(text.substr(start, at - start));
  fields.push_back(text.substr(start));
  return fields;
}

bool isIndex(const std::string& text) {
  return !text.empty() && text.size() < 10 && text.find_first_not_of("0123456789") == std::string::npos;
}

// The innermost entry of a path that lies in the file where the path
// starts (the model), as "file:line.column-column"; empty when none has a
// place.
std::string placeOf(const std::string& path) {
  std::string file, place;
  for (const std::string& entry : split(path, ';', SIZE_MAX)) {
    std::vector<std::string> f = split(entry, '|', 6);
    if (f.size() < 6 || f[0].empty() || !isIndex(f[1]) || !isIndex(f[2]) || !isIndex(f[3]) ||
        !isIndex(f[4]) || f[1] == "0")
      continue;
    if (file.empty()) file = f[0];
    if (f[0] != file) continue;
    std::string end = f[1] == f[3] ? f[4] : f[3] + "." + f[4];
    place = file + ":" + f[1] + "." + f[2] + "-" + end;
  }
  return place;
}

// Text from an input file as it may be written to a terminal: control
// characters shown as '?', and cut after 200 characters.
std::string printable(const std::string& text) {
  std::string shown;
  for (char c : text.substr(0, 200)) {
    unsigned char u = static_cast<unsigned char>(c);
    shown += u < 0x20 || u == 0x7f ? '?' : c;
  }
  return text.size() > 200 ? shown + "..." : shown;
}

// Line number `line` (from 1) of text, without its newline.
std::string lineOf(const std::string& text, int line) {
  size_t start = 0;
  for (int i = 1; i < line && start != std::string::npos; i++) {
    start = text.find('\n', start);
    if (start != std::string::npos) start++;
  }
  if (start == std::string::npos || start >= text.size()) return "";
  size_t end = text.find('\n', start);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The place in the model of the one item that starts at line, with a note
// naming a variable's name in the model; empty when the map does not say,
// the text does not parse or several items start there.
std::string modelPlace(const std::string& text, int line, const PathMap& map, std::string& note) {
  std::vector<Item> items;
  try {
    items = parse(text);
  } catch (const ParseError&) {
    return "";
  }
  int constraints = 0, index = -1, found = 0;
  for (size_t i = 0; i < items.size(); i++) {
    if (items[i].line == line && found++ == 0) index = static_cast<int>(i);
    if (found == 0 && items[i].kind == Item::Constraint) constraints++;
  }
  if (found != 1) return "";
  const Item& item = items[static_cast<size_t>(index)];
  if (item.kind == Item::Constraint) return map.constraintPlace(constraints);
  if (item.kind != Item::Declaration) return "";
  std::string name = map.modelName(item.name);
  if (!name.empty()) note = " (variable " + printable(name) + " of the model)";
  return map.variablePlace(item.name);
}

}  // namespace

bool PathMap::load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> f = split(line, '\t', 3);
    if (f.size() != 3 || f[0].empty()) continue;
    if (isIndex(f[0])) constraints_[std::stoi(f[0])] = f[2];
    else variables_[f[0]] = Entry{f[1], f[2]};
  }
  return true;
}

std::string PathMap::constraintPlace(int k) const {
  auto it = constraints_.find(k);
  return it == constraints_.end() ? "" : placeOf(it->second);
}

std::string PathMap::modelName(const std::string& variable) const {
  auto it = variables_.find(variable);
  return it == variables_.end() ? "" : it->second.modelName;
}

std::string PathMap::variablePlace(const std::string& variable) const {
  auto it = variables_.find(variable);
  return it == variables_.end() ? "" : placeOf(it->second.path);
}

std::string pathsBeside(const std::string& fzn) {
  size_t dot = fzn.rfind('.');
  size_t slash = fzn.rfind('/');
  bool extension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (extension ? fzn.substr(0, dot) : fzn) + ".paths";
}

std::string errorMessage(const std::string& file, const std::string& text, int line,
                         const std::string& message, const PathMap* map) {
  std::string note;
  std::string place = map ? modelPlace(text, line, *map, note) : "";
  std::string flatZinc = printable(file) + ":" + std::to_string(line);
  std::string out = "fzn-tarn: " + (place.empty() ? flatZinc : printable(place)) + ": " + message +
                    note + "\n";
  std::string quoted = lineOf(text, line);
  if (!quoted.empty())
    out += "fzn-tarn:   in the FlatZinc at " + flatZinc + ": " + printable(quoted) + "\n";
  if (!map)
    out += "fzn-tarn:   (FlatZinc is what MiniZinc made of the model; compiled with "
           "`minizinc -c --output-paths`, it comes with a path map from which fzn-tarn "
           "names the model's own line)\n";
  return out;
}

}  // namespace fzn
