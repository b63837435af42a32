// The files a command reads, so that its output can never be one of them:
// writing an image over its own kernel, list file or signing key would
// destroy what it was made from.
#pragma once

#include <string>
#include <vector>

namespace bootimage {

struct Build_request;
struct Signing_options;

struct Input_file {
  std::string role;  // for messages: "kernel", "list file", "signing key", ...
  std::string path;
};

// Throws Error naming both when output is the same file as one of inputs:
// the same device and inode once links are followed, so a symbolic link
// to an input and a hard link of one are caught as well. An output that
// does not exist yet is none of them; an input that cannot be looked at is
// left to the reading that reports it.
void refuse_output_among_inputs(const std::string &output, const std::vector<Input_file> &inputs);

// What a build reads: the template, every module's file, the list files
// and the signing files.
std::vector<Input_file> build_inputs(const std::string &template_path, const Build_request &request,
                                     const std::vector<std::string> &list_files,
                                     const Signing_options &signing);

// The key, certificate and passphrase files of a signing.
std::vector<Input_file> signing_inputs(const Signing_options &signing);

}  // namespace bootimage
