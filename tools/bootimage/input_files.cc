/*
 * Gathers the paths a command reads, each with a role for messages, and compares an output path
 * with them through stat. build_inputs extends the list that signing_inputs makes.
 * refuse_output_among_inputs has to run before the output is opened for writing, as truncating the
 * file would already destroy the input.
 */
#include "bootimage/input_files.h"

#include <sys/stat.h>

#include "bootimage/error.h"
#include "bootimage/image_writer.h"
#include "bootimage/signing.h"
#include "bootimage/text_escape.h"

namespace bootimage {

void refuse_output_among_inputs(const std::string &output, const std::vector<Input_file> &inputs) {
  struct stat out;
  if (output.empty() || stat(output.c_str(), &out) != 0)
    return;
  for (const Input_file &in : inputs) {
    struct stat st;
    // An empty path is normal here: a module whose data is held in memory is listed with one, and
    // so is a signing file that was not given.
    if (in.path.empty() || stat(in.path.c_str(), &st) != 0)
      continue;
    if (st.st_dev == out.st_dev && st.st_ino == out.st_ino)
      throw Error("output '" + escaped(output) + "' is the same file as the " + in.role + " '" +
                  escaped(in.path) + "'; an input is never overwritten (give another -o)");
  }
}

std::vector<Input_file> signing_inputs(const Signing_options &signing) {
  std::vector<Input_file> inputs = {{"signing key", signing.key_path},
                                    {"certificate", signing.cert_path},
                                    {"passphrase file", signing.passphrase_file}};
  for (const std::string &c : signing.chain)
    inputs.push_back({"intermediate certificate", c});
  return inputs;
}

std::vector<Input_file> build_inputs(const std::string &template_path, const Build_request &request,
                                     const std::vector<std::string> &list_files,
                                     const Signing_options &signing) {
  std::vector<Input_file> inputs = {{"template", template_path}};
  for (const Module_input &m : request.modules)
    inputs.push_back({kind_name(m.kind), m.path});
  for (const std::string &l : list_files)
    inputs.push_back({"list file", l});
  // The returned vector lives until the loop ends, so its elements can be moved out.
  for (Input_file &s : signing_inputs(signing))
    inputs.push_back(std::move(s));
  return inputs;
}

}  // namespace bootimage
