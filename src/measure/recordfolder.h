// The record folder as every writer of it takes it: created with its parents
// when missing, opened once (its files are then opened inside it, so a
// folder renamed or replaced later does not move the writing), and refused
// when users other than its owner may write it, since they could plant a
// link or a second name where a daily file will be.
#ifndef RECORDFOLDER_H
#define RECORDFOLDER_H

#include <string>

// Creates `dir` and its missing parents (mode 0755). False with the reason
// in *error, e.g. "cannot create the record folder DIR: REASON".
bool MakeRecordFolder(const std::string &dir, std::string *error);

// Opens the folder `dir` (O_DIRECTORY); -1 with the reason in *why (without
// the folder's name) when it cannot, or when users other than its owner may
// write it, unless it is sticky and of this process's user.
int OpenRecordFolder(const std::string &dir, std::string *why);

#endif
