/*
 * Predicts received levels over a grid from distance alone, using a logarithmic loss whose slope
 * changes at a breakpoint. Coverage draws on the source cell's loss table, itself built from that
 * cell's distance table. Both are cached per cell and independent of transmit power, so trying
 * another power repeats only the final level arithmetic.
 */
#include "serverLib/Orvex/libsrc/location/PathLossModel.h"

#include <cmath>

namespace {

const PathLossModel::Profile kProfiles[2] = {
    {40.0, 2.0, 3.7, 8.0, 100.0},
    {20.0, 2.0, 2.3, 8.0, 150.0},
};

} // namespace

const PathLossModel::Profile* PathLossModel::profile(int number)
{
    return number == 0 || number == 1 ? &kProfiles[number] : nullptr;
}

PathLossModel::PathLossModel(int cols, int rows, double cellMetres, const Profile& profile)
    : cols_(cols), rows_(rows), cell_(cellMetres), profile_(profile)
{
}

const std::vector<float>& PathLossModel::distances(int a)
{
    auto it = distances_.find(a);
    if (it != distances_.end())
        return it->second;
    std::vector<float> table(static_cast<size_t>(cellCount()));
    const int ax = a % cols_, ay = a / cols_;
    // Cells are numbered row by row: with 12 columns, cell 27 is column 3, row 2.
    for (int i = 0; i < cellCount(); ++i) {
        const double dx = (i % cols_ - ax) * cell_, dy = (i / cols_ - ay) * cell_;
        table[static_cast<size_t>(i)] = static_cast<float>(std::sqrt(dx * dx + dy * dy));
    }
    // Map insertions leave references to earlier tables valid, so callers may hold one while
    // others are built.
    return distances_.emplace(a, std::move(table)).first->second;
}

double PathLossModel::lossDb(double d) const
{
    if (d <= 0)
        return 0;
    const double b = profile_.breakpoint;
    if (d < b) {
        const double loss = profile_.referenceLoss + 10 * profile_.exponent1 * std::log10(d);
        return loss < 0 ? 0 : loss;
    }
    // The first two terms are the loss at the breakpoint, so both slopes meet there. Profile 0 at
    // 16 m: 58.1 + 11.1 = 69.2 dB.
    return profile_.referenceLoss + 10 * profile_.exponent1 * std::log10(b) + 10 * profile_.exponent2 * std::log10(d / b);
}

const std::vector<float>& PathLossModel::losses(int a)
{
    auto it = losses_.find(a);
    if (it != losses_.end())
        return it->second;
    const std::vector<float>& d = distances(a);
    std::vector<float> table(d.size());
    for (size_t i = 0; i < d.size(); ++i)
        table[i] = static_cast<float>(lossDb(d[i]) / 10);
    return losses_.emplace(a, std::move(table)).first->second;
}

std::vector<float> PathLossModel::coverage(int a, double powerDbm)
{
    const std::vector<float>& d = distances(a);
    const std::vector<float>& loss = losses(a);
    std::vector<float> level(d.size());
    for (size_t i = 0; i < d.size(); ++i) {
        if (d[i] > profile_.range) {
            level[i] = kOutOfRangeDbm;
            continue;
        }
        // Losses are already divided by 10, so the subtraction yields the exponent for mW. Powers
        // add in mW: a -93 dBm signal over the equal floor gives about -90.
        level[i] = static_cast<float>(10 * std::log10(std::pow(10.0, powerDbm / 10 - loss[i]) + kNoiseFloorMw));
    }
    return level;
}
