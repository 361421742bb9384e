// Hidden temporary files that a save killed part-way leaves beside the
// configuration file. A save writes ".<name>.<pid>-<n>.tmp" in the file's
// folder, <pid> being the writer's process, and renames it over the file;
// killed before the rename, the temporary file stays for ever.
#ifndef STALETEMPS_H
#define STALETEMPS_H

#include <string>

// Removes the temporary files of saves of `target` whose writer no longer
// runs; a file whose writer still runs (or may: its process exists) is being
// written and stays, as does every file of another name. Returns how many
// were removed.
int RemoveStaleSaveFiles(const std::string &target);

#endif
