/* The table of built programs each test program carries: ilm_bus_test()
 * generates a file that registers every target named under PROGRAMS; and
 * the emulator they run under in a cross build (ILM_TEST_EMULATOR, the
 * words of CMAKE_CROSSCOMPILING_EMULATOR separated by '|'). */
#include <map>
#include <sstream>

#include "private_bus.h"

namespace ilm_test {

namespace {

std::map<std::string, std::string> &built_programs() {
  static std::map<std::string, std::string> table;
  return table;
}

// The emulator's words; none in a native build.
std::vector<std::string> emulator_command() {
  std::vector<std::string> words;
  std::istringstream list(ILM_TEST_EMULATOR);
  for (std::string word; std::getline(list, word, '|');)
    if (!word.empty()) words.push_back(word);
  return words;
}

}  // namespace

bool register_built_program(const char *target, const char *path) {
  built_programs()[target] = path;
  return true;
}

std::string program_path(const std::string &target) {
  auto found = built_programs().find(target);
  if (found != built_programs().end()) return found->second;
  std::string known;
  for (const auto &entry : built_programs()) known += " " + entry.first;
  ADD_FAILURE() << "no built program '" << target
                << "' in this test program: name it under PROGRAMS in its ilm_bus_test() call"
                << " (known:" << (known.empty() ? " none" : known) << ")";
  return "";
}

std::vector<std::string> launch_command(const std::string &path) {
  bool built = false;
  for (const auto &entry : built_programs()) built = built || entry.second == path;
  std::vector<std::string> command = built ? emulator_command() : std::vector<std::string>{};
  command.push_back(path);
  return command;
}

std::vector<std::string> program_command(const std::string &target) {
  return launch_command(program_path(target));
}

}  // namespace ilm_test
