// Treescan: crawls the folders of one index request and writes the file-index snapshot.
//   treescan <output path> <request JSON>
// Standard output carries only progress counts, one per line; exit status 0 when the snapshot
// is in place, 1 when writing it failed, 2 on bad input.

#include "workers/treescan/treescan.h"

int main(int argc, char** argv)
{
    return kv::treescan::run(argc, argv);
}
