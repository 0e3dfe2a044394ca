/*
 * Accumulates the normal equations of a four-term linear fit and solves them on request. Add only
 * updates running sums, so samples need not be kept, and Mix solves a copy, so more can be added
 * afterwards.
 */
#include "RedFit.h"

#include <cmath>
#include <utility>

namespace stereomend {
namespace {

// Solves the 4 x 4 system a x = b in place; false when it has no clear solution.
bool Solve4(std::array<std::array<double, 4>, 4>& a, std::array<double, 4>& b) {
    for (int column = 0; column < 4; ++column) {
        int pivot = column;
        for (int row = column + 1; row < 4; ++row)
            if (std::abs(a[row][column]) > std::abs(a[pivot][column]))
                pivot = row;
        // The threshold scales with the current diagonal, so uniformly brighter samples do not
        // change the verdict. The exact zero test catches an all-zero matrix, where 0 < 0 is
        // false.
        if (std::abs(a[pivot][column]) < 1e-9 * std::abs(a[0][0] + a[1][1] + a[2][2] + a[3][3]) ||
            a[pivot][column] == 0)
            return false;
        std::swap(a[pivot], a[column]);
        std::swap(b[pivot], b[column]);
        // Clearing the column above the pivot too leaves a diagonal matrix, so the final divisions
        // replace back substitution.
        for (int row = 0; row < 4; ++row) {
            if (row == column)
                continue;
            const double factor = a[row][column] / a[column][column];
            for (int k = column; k < 4; ++k)
                a[row][k] -= factor * a[column][k];
            b[row] -= factor * b[column];
        }
    }
    for (int i = 0; i < 4; ++i)
        b[i] /= a[i][i];
    return true;
}

}  // namespace

void RedFit::Add(const std::array<double, 4>& sample, double red) {
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j)
            products[i][j] += sample[i] * sample[j];
        withRed[i] += sample[i] * red;
    }
    redSum += red;
    redSquares += red * red;
    count += 1;
}

std::optional<std::array<double, 4>> RedFit::Mix() const {
    auto system = products;
    std::array<double, 4> weights = withRed;
    if (!Solve4(system, weights))
        return std::nullopt;
    return weights;
}

}  // namespace stereomend
