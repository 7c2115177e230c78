// What the files module of every system judges the same way: the refusals,
// and the check of a newly opened file against the run's others. Included by
// run_files.cpp and by each system's implementation file alone.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "run_files.h"

/// A refusal: the program's own judgement, told after the file's name.
Failure refusal(std::string reason);

/// Whether two identities are one file that naming twice could destroy, by
/// the means of this system; each system's implementation file has it.
bool same_file(const FileIdentity& a, const FileIdentity& b);

/// The refusal of `file` when it is one of `guarded`.
std::optional<Failure> refuse_guarded(const FileIdentity& file,
                                      std::span<const GuardedFile> guarded);
