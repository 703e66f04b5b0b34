/* The 22 operations as ilmctl commands: kebab-case names, their fields as
 * positional arguments, and what each answer holds. */
#pragma once

#include <string>
#include <vector>

#include "client.h"
#include "result.h"

namespace ilmctl {

enum class ArgKind { Light, Integer, Boolean };

struct Argument {
  const char *name;  // as shown in the usage: LIGHT, INTENSITY, ...
  ArgKind kind;
};

// The arguments of one command after checking: texts, and the numbers and
// flags they stand for.
struct Arguments {
  std::vector<std::string> texts;
  std::vector<long long> numbers;  // per argument, 0 for light IDs
  const char *light () const { return texts[0].c_str (); }
  int integer (size_t i) const { return static_cast<int> (numbers[i]); }
  bool flag (size_t i) const { return numbers[i] != 0; }
};

struct Command {
  const char *name;       // "activate-light"
  const char *operation;  // "ActivateLight"
  std::vector<Argument> arguments;
  // Sends the request and fills `answer`; returns gSOAP's result.
  int (*run) (Client &client, const Arguments &arguments, Object &answer);
};

const std::vector<Command> &commands ();
const Command *find_command (const std::string &name);

// Checks and converts the texts; on failure says why in `error`.
bool parse_arguments (const Command &command, const std::vector<std::string> &texts,
                      Arguments &arguments, std::string &error);

}  // namespace ilmctl
