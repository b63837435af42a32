/*
 * Collects environment variables, terminal state, loader path and input stream in one structure,
 * so that run_cli gets its surroundings from its caller, together with the arguments after the
 * program's name.
 */
#include <stdlib.h>
#include <unistd.h>

#include <iostream>

#include "bootimage/cli.h"
#include "bootimage/installed_loader.h"
#include "bootimage/signing.h"

int main(int argc, char **argv) {
  bootimage::Cli_environment env;
  env.source_date_epoch = getenv("SOURCE_DATE_EPOCH");
  env.key_passphrase = getenv(bootimage::passphrase_variable);
  env.stderr_is_terminal = isatty(2);
  env.installed_loader = bootimage::installed_loader_path();
  env.standard_input = &std::cin;
  return bootimage::run_cli(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr,
                            env);
}
