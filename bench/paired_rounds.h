// Paired rounds: the contenders take turns in short blocks of exchanges,
// the order turning each round, and each round gives its own ratios. The
// median of those ratios holds up on a machine whose load swings over
// seconds, where the medians of long separate runs may not.
#ifndef BENCH_PAIRED_ROUNDS_H
#define BENCH_PAIRED_ROUNDS_H

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

struct Contender {
    std::string name;
    // Makes `count` exchanges and returns the seconds they took, or a
    // negative number when one failed.
    std::function<double(int count)> block;
};

struct PairedResult {
    std::vector<std::string> names;
    std::vector<std::vector<double>> perExchangeUs;  // [contender][round]
    int failedBlocks = 0;
};

PairedResult runPairedRounds(std::vector<Contender>& contenders, int rounds, int blockSize);

// Median of contender a's time over contender b's, round by round.
double medianRatio(const PairedResult& r, int a, int b);
double medianUs(const PairedResult& r, int contender);

#endif
