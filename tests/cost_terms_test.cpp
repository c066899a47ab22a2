/*
 * Checks residuals and derivatives of two families of cost terms: the data term, which weights
 * four corner values and subtracts a guide value for each instance, and the shared terms, which
 * take a dot product with the weights minus a target. Both go through evaluate, which runs a term
 * without and then with Jacobians and requires equal residuals. Most expected numbers are compared
 * exactly, so the order of summation is part of what is tested. The families differ on bad input:
 * the data term gives a zero residual and zero derivatives, while the shared terms let NaN and
 * infinity through.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "high_res_value_constraint.h"
#include "shared_constraints.h"

namespace super_resolution_details {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using DataTerm = ceres::DynamicAutoDiffCostFunction<DynamicHighResValueConstraint, 8>;

// One guide pixel with nz instances: four corner vectors, then four weights.
struct PixelData {
  // corners[k][i] is corner k of instance i, so one parameter block holds one corner for all
  // instances.
  std::vector<double> corners[4];
  std::vector<double> weights;

  // The order must match the blocks declared in data_term. The pointers lead into this object's
  // vectors, so it has to outlive their use and the vectors must not be resized meanwhile.
  std::vector<const double*> blocks() const {
    return {corners[0].data(), corners[1].data(), corners[2].data(),
            corners[3].data(), weights.data()};
  }
};

std::unique_ptr<DataTerm> data_term(std::vector<double> high_res_values) {
  // The count is read before the values are moved away, and it sizes both the corner blocks and
  // the residuals.
  const int nz = static_cast<int>(high_res_values.size());
  auto* functor = new DynamicHighResValueConstraint;
  functor->high_res_values = std::move(high_res_values);
  // The cost function takes ownership of the functor. A dynamic term also needs its blocks and
  // residual count declared before it can be evaluated.
  auto term = std::make_unique<DataTerm>(functor);
  for (int k = 0; k < 4; ++k) term->AddParameterBlock(nz);
  term->AddParameterBlock(4);
  term->SetNumResiduals(nz);
  return term;
}

struct Evaluation {
  std::vector<double> residuals;
  std::vector<std::vector<double>> jacobians;  // per block, row-major
};

// Evaluates twice, without and with Jacobians; the residuals must agree to
// the bit.
Evaluation evaluate(const ceres::CostFunction& term,
                    const std::vector<const double*>& blocks) {
  const int m = term.num_residuals();
  const auto& sizes = term.parameter_block_sizes();
  std::vector<double> value_only(m, 12345.0);
  EXPECT_TRUE(term.Evaluate(blocks.data(), value_only.data(), nullptr));

  Evaluation e;
  // The filler differs from the one in the first pass, so a residual that neither pass writes
  // shows up as a mismatch.
  e.residuals.assign(m, 54321.0);
  std::vector<double*> jacobian_blocks;
  for (int size : sizes) e.jacobians.emplace_back(m * size, 12345.0);
  for (auto& j : e.jacobians) jacobian_blocks.push_back(j.data());
  EXPECT_TRUE(
      term.Evaluate(blocks.data(), e.residuals.data(), jacobian_blocks.data()));
  for (int i = 0; i < m; ++i) {
    if (std::isnan(value_only[i])) {
      EXPECT_TRUE(std::isnan(e.residuals[i])) << i;
    } else {
      EXPECT_EQ(value_only[i], e.residuals[i]) << i;
    }
  }
  return e;
}

// Blocks 0 to 3 have nz columns and block 4, the weights, has four. Derivatives are stored row by
// row, so a row starts at row * size.
void expect_zero_row(const Evaluation& e, int row, int nz) {
  for (int block = 0; block < 5; ++block) {
    const int size = block < 4 ? nz : 4;
    for (int c = 0; c < size; ++c) {
      EXPECT_EQ(e.jacobians[block][row * size + c], 0.0)
          << "block " << block << ", column " << c;
    }
  }
}

PixelData two_instances() {
  PixelData d;
  d.corners[0] = {1.0, 1.0};
  d.corners[1] = {2.0, 2.0};
  d.corners[2] = {3.0, -1.0};  // instance 1 missing here
  d.corners[3] = {4.0, 4.0};
  d.weights = {0.25, 0.25, 0.25, 0.25};
  return d;
}

// Instance 0 gives (1 + 2 + 3 + 4) * 0.25 - 2 = 0.5. Instance 1 would give 1.5 - 3 = -1.5, but its
// one negative corner drops the whole instance to zero.
TEST(DataTermTest, WeightedCornersAgainstTheGuide) {
  const PixelData d = two_instances();
  const auto term = data_term({2.0, 3.0});
  const Evaluation e = evaluate(*term, d.blocks());
  EXPECT_EQ(e.residuals[0], 0.5);
  EXPECT_EQ(e.residuals[1], 0.0);
  expect_zero_row(e, 1, 2);
  // Row 0: weight k against corner k's instance 0, corner values against the
  // weights, nothing from instance 1.
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(e.jacobians[k][0], 0.25) << k;
    EXPECT_EQ(e.jacobians[k][1], 0.0) << k;
    EXPECT_EQ(e.jacobians[4][k], d.corners[k][0]) << k;
  }
}

TEST(DataTermTest, InstancesThatCannotBeEvaluatedGiveZero) {
  struct Case {
    const char* what;
    double guide;
    int corner;
    double corner_value;
  };
  const Case cases[] = {
      {"NaN guide", kNaN, 0, 1.0},     {"+inf guide", kInf, 0, 1.0},
      {"-inf guide", -kInf, 0, 1.0},   {"zero corner", 2.0, 1, 0.0},
      {"NaN corner", 2.0, 3, kNaN},    {"negative corner", 2.0, 0, -1.0},
  };
  for (const Case& c : cases) {
    PixelData d = two_instances();
    // The guide cases write back the value 1.0 that corner 0 already has, so the guide is the one
    // thing wrong with them.
    d.corners[c.corner][0] = c.corner_value;
    const auto term = data_term({c.guide, 3.0});
    const Evaluation e = evaluate(*term, d.blocks());
    EXPECT_EQ(e.residuals[0], 0.0) << c.what;
    expect_zero_row(e, 0, 2);
  }
}

// The weights add up to 1.5 and one is negative, yet they are neither rescaled nor clamped: -1 + 0
// + 6 + 2 - 1 = 6.
TEST(DataTermTest, WeightsAreUsedAsTheyAre) {
  PixelData d;
  d.corners[0] = {1.0};
  d.corners[1] = {2.0};
  d.corners[2] = {3.0};
  d.corners[3] = {4.0};
  d.weights = {-1.0, 0.0, 2.0, 0.5};
  const auto term = data_term({1.0});
  EXPECT_EQ(evaluate(*term, d.blocks()).residuals[0], 6.0);
}

// Large cancelling products show the summation order; a different order
// gives 0 or 2 instead of 1.
TEST(DataTermTest, SumsInCornerOrder) {
  PixelData d;
  d.corners[0] = {1e16};
  d.corners[1] = {1.0};
  d.corners[2] = {1e16};
  d.corners[3] = {1.0};
  // In corner order, 1e16 + 1 rounds back to 1e16, subtracting 1e16 leaves 0, and the last corner
  // adds 1.
  d.weights = {1.0, 1.0, -1.0, 1.0};
  const auto term = data_term({0.0});
  EXPECT_EQ(evaluate(*term, d.blocks()).residuals[0], 1.0);
}

// Many instances spread the derivative over several passes of eight.
TEST(DataTermTest, ManyInstancesAgreeWithAndWithoutJacobians) {
  // Seven instances make 4 * 7 + 4 = 32 parameters, which takes four passes of eight.
  const int nz = 7;
  PixelData d;
  std::vector<double> guide;
  for (int i = 0; i < nz; ++i) {
    for (int k = 0; k < 4; ++k) d.corners[k].push_back(0.1 + 0.37 * i + k / 3.0);
    guide.push_back(1.0 / (i + 3.0));
  }
  d.corners[2][4] = -1.0;
  d.weights = {0.1, 0.2, 0.3, 0.4};
  const auto term = data_term(guide);
  const Evaluation e = evaluate(*term, d.blocks());
  for (int i = 0; i < nz; ++i) {
    if (i == 4) {
      EXPECT_EQ(e.residuals[i], 0.0);
      expect_zero_row(e, i, nz);
      continue;
    }
    // The brackets follow the term's own order of additions, which is what lets the result be
    // compared exactly.
    const double expected = (((d.corners[0][i] * 0.1 + d.corners[1][i] * 0.2) +
                              d.corners[2][i] * 0.3) +
                             d.corners[3][i] * 0.4) -
                            guide[i];
    EXPECT_EQ(e.residuals[i], expected) << i;
    for (int k = 0; k < 4; ++k) {
      for (int c = 0; c < nz; ++c) {
        EXPECT_EQ(e.jacobians[k][i * nz + c], c == i ? d.weights[k] : 0.0);
      }
      EXPECT_EQ(e.jacobians[4][i * 4 + k], d.corners[k][i]);
    }
  }
}

// The functor must come from new, because the cost function deletes it. w needs K entries.
template <typename Functor, int K>
Evaluation evaluate_shared(Functor* functor, const std::vector<double>& w) {
  const ceres::AutoDiffCostFunction<Functor, 1, K> term(functor);
  return evaluate(term, {w.data()});
}

// The terms are linear in the weights, so the derivatives are the coefficients themselves. The
// first case is 10 * 0.25 - 1 = 1.5.
TEST(SharedTermTest, DotProductMinusTarget) {
  const Evaluation corner = evaluate_shared<SharedCornerConstraint, 4>(
      new SharedCornerConstraint{1.0, {1.0, 2.0, 3.0, 4.0}},
      {0.25, 0.25, 0.25, 0.25});
  EXPECT_EQ(corner.residuals[0], 1.5);
  EXPECT_EQ(corner.jacobians[0], (std::vector<double>{1.0, 2.0, 3.0, 4.0}));

  const Evaluation middle = evaluate_shared<SharedMiddleConstraint, 6>(
      new SharedMiddleConstraint{2.0, {1, 2, 3, 4, 5, 6}},
      {0.5, 0, 0, 0, 0, 0.25});
  EXPECT_EQ(middle.residuals[0], 0.0);
  EXPECT_EQ(middle.jacobians[0], (std::vector<double>{1, 2, 3, 4, 5, 6}));

  const Evaluation inner = evaluate_shared<SharedInnerConstraint, 9>(
      new SharedInnerConstraint{-1.0, {1, 1, 1, 1, 1, 1, 1, 1, 1}},
      std::vector<double>(9, 1.0 / 9.0));
  EXPECT_NEAR(inner.residuals[0], 2.0, 1e-15);
  EXPECT_EQ(inner.jacobians[0], std::vector<double>(9, 1.0));
}

TEST(SharedTermTest, SumsInIndexOrder) {
  const Evaluation middle = evaluate_shared<SharedMiddleConstraint, 6>(
      new SharedMiddleConstraint{0.0, {1e16, 1.0, -1e16, 1.0, 0.0, 0.0}},
      std::vector<double>(6, 1.0));
  EXPECT_EQ(middle.residuals[0], 1.0);
}

// The evaluation still reports success here, so a non-finite input is seen in the residual alone.
TEST(SharedTermTest, NoGuardAgainstNonFiniteInput) {
  const Evaluation nan_target = evaluate_shared<SharedCornerConstraint, 4>(
      new SharedCornerConstraint{kNaN, {1.0, 2.0, 3.0, 4.0}},
      {0.25, 0.25, 0.25, 0.25});
  EXPECT_TRUE(std::isnan(nan_target.residuals[0]));

  const Evaluation inf_coefficient = evaluate_shared<SharedInnerConstraint, 9>(
      new SharedInnerConstraint{0.0, {1, 1, 1, 1, kInf, 1, 1, 1, 1}},
      std::vector<double>(9, 1.0 / 9.0));
  EXPECT_EQ(inf_coefficient.residuals[0], kInf);
}

}  // namespace
}  // namespace super_resolution_details
