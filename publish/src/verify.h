#pragma once
namespace publish {
// zorvik-publish verify: the published folder as launchers in the field read it.
int Verify(int argc, char** argv);
}  // namespace publish
