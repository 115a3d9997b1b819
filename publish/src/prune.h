#pragma once
namespace publish {
// zorvik-publish prune: removes the packs and chunk lists that no kept publication needs.
int Prune(int argc, char** argv);
}  // namespace publish
