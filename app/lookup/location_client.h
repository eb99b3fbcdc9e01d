#pragma once

// The location client over GeoClue 2 on the system bus.

namespace gloamer {

class LocationClient {
 public:
  enum class Variant { Generic, Gnome };
  explicit LocationClient(Variant variant) : variant_(variant) {}
  Variant variant() const { return variant_; }

 private:
  Variant variant_;
};

}  // namespace gloamer
