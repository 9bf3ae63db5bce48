#pragma once

#include <cstdint>
#include <map>
#include <vector>

// The indoor propagation model over the map's grid: distances and path losses from one cell to
// every cell, each table built on first use and kept.
class PathLossModel {
public:
    // One propagation environment.
    struct Profile {
        double referenceLoss; // L0, dB at 1 m
        double exponent1;     // N1, up to the breakpoint
        double exponent2;     // N2, beyond it
        double breakpoint;    // m
        double range;         // m; farther cells hear nothing
    };
    // The profiles that exist (0 and 1); null for any other number.
    static const Profile* profile(int number);

    // The floor a prediction never goes below, in mW (-93 dBm).
    static constexpr double kNoiseFloorMw = 5.0118726e-10;
    // What a cell out of range predicts, dBm.
    static constexpr float kOutOfRangeDbm = -101.0f;

    PathLossModel(int cols, int rows, double cellMetres, const Profile& profile);

    int cols() const { return cols_; }
    int rows() const { return rows_; }
    int cellCount() const { return cols_ * rows_; }
    double cellMetres() const { return cell_; }
    const Profile& profile() const { return profile_; }

    // Metres from cell a to every cell.
    const std::vector<float>& distances(int a);
    // Path loss from cell a to every cell, divided by 10 (0 at a itself).
    const std::vector<float>& losses(int a);
    // The loss in dB at a distance in metres under the profile (0 at distance 0, never negative).
    double lossDb(double metres) const;
    // Received level in every cell of a transmitter at cell a with the power (dBm).
    std::vector<float> coverage(int a, double powerDbm);

private:
    int cols_;
    int rows_;
    double cell_;                            // cell size, m
    Profile profile_;                        // L0, N1, N2, breakpoint, range
    std::map<int, std::vector<float>> distances_; // by cell
    std::map<int, std::vector<float>> losses_;    // by cell, dB / 10
};
