// Treescan: crawls the folders of one index request and writes the file-index snapshot.
//   treescan <output path> <request JSON>
// Standard output carries only progress counts, one per line; exit status 0 when the snapshot
// is in place, 1 when writing it failed, 2 on bad input.

#include "workers/treescan/treescan.h"

#include <csignal>

#include <sys/prctl.h>

int main(int argc, char** argv)
{
    // A crawl nobody waits for any more would walk the whole disk for nothing: the worker ends
    // with the program that started it, however that program ends.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    return kv::treescan::run(argc, argv);
}
