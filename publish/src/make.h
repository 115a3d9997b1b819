#pragma once
// The commands that publish: make (archive, manifest, signature from two builds) and resign
// (the same manifest with a new expiry and the next sequence, no new build).
namespace publish {
int Make(int argc, char** argv);
int Resign(int argc, char** argv);
}  // namespace publish
