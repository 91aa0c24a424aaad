// The text of fzn-tarn's error messages. The FlatZinc that fzn-tarn reads is
// most often a file that MiniZinc wrote for one run and removed afterwards,
// so a message names, besides the FlatZinc line, the place in the MiniZinc
// model that the item came from when a path map says it (the ".paths" file
// of `minizinc -c --output-paths`), and quotes the FlatZinc line itself.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace fzn {

// Where the items of a FlatZinc model come from: the symbol table that
// MiniZinc writes with --output-paths. Each line is "name\tname in the
// model\tpath" for a variable, "k\tk\tpath" for the k-th constraint (from 0);
// a path is a list of "file|line|column|end line|end column|..." entries,
// from the model's outermost expression inward, separated by ';'.
class PathMap {
 public:
  // Reads the map at path; false when it cannot be read. Lines of another
  // form are skipped.
  bool load(const std::string& path);

  // The place in the model of the k-th constraint, as "file:line.column-
  // column" (or "file:line.column-line.column" over several lines); empty
  // when the map does not say.
  std::string constraintPlace(int k) const;
  // For a FlatZinc variable: its name in the model and its place, or empty
  // strings.
  std::string modelName(const std::string& variable) const;
  std::string variablePlace(const std::string& variable) const;

 private:
  struct Entry {
    std::string modelName;  // second field
    std::string path;       // third field
  };
  std::map<int, std::string> constraints_;    // constraint index -> path
  std::map<std::string, Entry> variables_;    // FlatZinc name -> entry
};

// The map that belongs to a FlatZinc file: `fzn` with its extension
// replaced by ".paths", where `minizinc -c --output-paths -o m.fzn` puts it.
std::string pathsBeside(const std::string& fzn);

// The message for an error reported at `line` of the FlatZinc file `file`
// whose text is `text`: "fzn-tarn: PLACE: message", then a line quoting the
// FlatZinc item. PLACE is the model's place when `map` (may be null) knows
// the item at that line, else "file:line".
std::string errorMessage(const std::string& file, const std::string& text, int line,
                         const std::string& message, const PathMap* map);

}  // namespace fzn
