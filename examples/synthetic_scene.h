// A built-in test scene: a fine-resolution truth with edges, gradients and
// texture, a guide that sees the same geometry in other bands, and a
// low-resolution image averaged down from the truth. No input files needed.
#ifndef TARVEK_SYNTHETIC_SCENE_H_
#define TARVEK_SYNTHETIC_SCENE_H_

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "tarvek.h"

struct synthetic_scene {
  cimg_library::CImg<double> truth;  // (f w, f h, 1, low bands)
  cimg_library::CImg<double> guide;  // (f w, f h, 1, guide bands)
  cimg_library::CImg<double> low;    // (w, h, 1, low bands)
};

namespace synthetic_scene_details {

// The scene's building blocks at one fine pixel, each roughly in [0, 1].
struct scene_components {
  double gradient;
  double shapes;
  double texture;
  double noise;
};

class scene_geometry {
 public:
  scene_geometry(int width, int height, unsigned seed)
      : width_(width), height_(height), noise_(width * height) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (double& n : noise_) n = unit(random);
    for (int i = 0; i < 6; ++i) {
      discs_.push_back({unit(random) * width, unit(random) * height,
                        (0.05 + 0.15 * unit(random)) * std::min(width, height),
                        0.3 + 0.7 * unit(random)});
    }
    stripe_angle_ = 3.14159265358979 * unit(random);
  }

  scene_components at(int x, int y) const {
    const double u = (x + 0.5) / width_, v = (y + 0.5) / height_;
    scene_components c;
    c.gradient = 0.6 * u + 0.4 * v * v;
    c.shapes = 0.0;
    for (const disc& d : discs_) {
      const double dx = x + 0.5 - d.cx, dy = y + 0.5 - d.cy;
      if (dx * dx + dy * dy <= d.radius * d.radius) c.shapes = d.level;
    }
    if (u > 0.55 && u < 0.8 && v > 0.15 && v < 0.45) c.shapes = 1.0;
    const double along = std::cos(stripe_angle_) * x + std::sin(stripe_angle_) * y;
    c.texture = 0.5 + 0.5 * std::sin(along * 0.9) * std::cos(y * 0.35);
    c.noise = noise_[y * width_ + x];
    return c;
  }

 private:
  struct disc {
    double cx, cy, radius, level;
  };
  int width_, height_;
  std::vector<double> noise_;
  std::vector<disc> discs_;
  double stripe_angle_;
};

// Band b of a family mixes the components with its own weights, so bands
// differ in brightness and contrast but share the scene's geometry.
inline double band_value(const scene_components& c, int band, double offset) {
  const double w_gradient = 0.5 + 0.3 * std::sin(1.7 * band + offset);
  const double w_shapes = 0.8 + 0.4 * std::cos(2.3 * band + offset);
  const double w_texture = 0.3 + 0.2 * std::sin(0.9 * band + 2 * offset);
  const double base = 20.0 + 15.0 * band;
  return base + 100.0 * (w_gradient * c.gradient + w_shapes * c.shapes +
                         w_texture * c.texture + 0.05 * c.noise);
}

}  // namespace synthetic_scene_details

// Builds a scene whose low image is low_width x low_height and whose guide
// and truth are `factor` times larger. All values are positive.
inline synthetic_scene make_synthetic_scene(int low_width, int low_height,
                                            int factor, int guide_bands = 4,
                                            int low_bands = 2,
                                            unsigned seed = 1) {
  using namespace synthetic_scene_details;
  const int width = factor * low_width, height = factor * low_height;
  const scene_geometry geometry(width, height, seed);
  synthetic_scene scene;
  scene.truth.assign(width, height, 1, low_bands);
  scene.guide.assign(width, height, 1, guide_bands);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const scene_components c = geometry.at(x, y);
      for (int b = 0; b < low_bands; ++b) scene.truth(x, y, 0, b) = band_value(c, b, 0.0);
      for (int b = 0; b < guide_bands; ++b) scene.guide(x, y, 0, b) = band_value(c, b, 1.3);
    }
  }
  scene.low.assign(low_width, low_height, 1, low_bands, 0.0);
  for (int b = 0; b < low_bands; ++b) {
    for (int j = 0; j < low_height; ++j) {
      for (int i = 0; i < low_width; ++i) {
        double sum = 0.0;
        for (int dy = 0; dy < factor; ++dy) {
          for (int dx = 0; dx < factor; ++dx) sum += scene.truth(factor * i + dx, factor * j + dy, 0, b);
        }
        scene.low(i, j, 0, b) = sum / (factor * factor);
      }
    }
  }
  return scene;
}

#endif  // TARVEK_SYNTHETIC_SCENE_H_
