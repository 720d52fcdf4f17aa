// Page images: made from RGBA bytes or an encoded picture, read back, and used as icons.
#include <string>
#include <utility>

#include "platform/base64.hpp"
#include "platform/core/resource_parts.hpp"

namespace platform::resources {

namespace {

// What is wrong with a value, for the error text.
struct Fault {
  std::string what;
};

// Bytes given as a list of numbers 0-255 or as Base64 text; at most `limit` of them.
std::variant<std::string, Fault> bytes_of(const json* value, std::size_t limit, const char* key) {
  const std::string name = std::string("`") + key + "`";
  const Fault too_large{name + " holds more than " + std::to_string(limit) + " bytes"};
  if (!value) return Fault{name + " is missing"};
  if (value->is_string()) {
    const auto& text = value->get_ref<const std::string&>();
    // The decoder gets the limit too, so Base64 text and a list of numbers are held to the same
    // count of decoded bytes.
    auto decoded = decode_base64_strict(text, limit);
    if (const auto* error = std::get_if<Base64Error>(&decoded))
      return error->too_large ? too_large : Fault{name + " is not Base64"};
    return std::get<std::string>(std::move(decoded));
  }
  if (!value->is_array()) return Fault{name + " must be a list of bytes or Base64 text"};
  // The count is tested before anything is reserved, so an oversized list costs no allocation.
  if (value->size() > limit) return too_large;
  std::string bytes;
  bytes.reserve(value->size());
  for (const auto& byte : *value) {
    // The type test must come first: get() would convert -1 or 1.5 to some unsigned value instead
    // of refusing it.
    if (!byte.is_number_unsigned() || byte.get<std::uint64_t>() > 255)
      return Fault{name + " must hold numbers from 0 to 255"};
    bytes.push_back(static_cast<char>(byte.get<std::uint64_t>()));
  }
  return bytes;
}

// Why a picture of this size is refused; nothing when it is not.
std::optional<Fault> size_fault(std::uint64_t width, std::uint64_t height) {
  if (width < 1 || height < 1) return Fault{"an image is at least 1 by 1"};
  // Each side is bounded before the two are multiplied. Otherwise 2^32 by 2^32 would wrap to 0 in
  // 64 bits and pass the pixel test below.
  if (width > kMaxImageSide || height > kMaxImageSide)
    return Fault{"an image is at most " + std::to_string(kMaxImageSide) + " on each side"};
  if (width * height > kMaxImagePixels)
    return Fault{"an image has at most " + std::to_string(kMaxImagePixels) + " pixels"};
  return std::nullopt;
}

// {rgba, width, height}.
std::variant<Image, Fault> rgba_image(const json& value) {
  if (!value.is_object()) return Fault{"an image is {rgba, width, height}"};
  Fields fields(value);
  const auto width = fields.required(fields.number("width"), "width");
  const auto height = fields.required(fields.number("height"), "height");
  // One check covers both sizes, since Fields remembers the first fault. Without it a missing
  // width would go on as a usable number.
  if (fields.fault()) return Fault{*fields.fault()};
  if (auto fault = size_fault(width, height)) return *fault;
  // Four bytes per pixel: an image 2 wide and 3 high needs 24. This relies on size_fault having
  // bounded both sides.
  const std::size_t expected = width * height * 4;
  // The exact size doubles as the limit, so data that is too long is refused inside bytes_of and
  // the comparison below catches data that is too short.
  auto bytes = bytes_of(field(value, "rgba"), expected, "rgba");
  if (auto* fault = std::get_if<Fault>(&bytes)) return *fault;
  std::string& rgba = std::get<std::string>(bytes);
  if (rgba.size() != expected)
    return Fault{"`rgba` holds " + std::to_string(rgba.size()) + " bytes, width * height * 4 is " +
                 std::to_string(expected)};
  // The casts to int come after size_fault has bounded both sides.
  return Image{static_cast<int>(width), static_cast<int>(height), std::move(rgba)};
}

json byte_list(const std::string& bytes) {
  json list = json::array();
  list.get_ref<json::array_t&>().reserve(bytes.size());
  // The cast keeps a byte of 0xFF as 255; a plain char may be signed and would be listed as -1.
  for (char c : bytes) list.push_back(static_cast<unsigned char>(c));
  return list;
}

}  // namespace

std::variant<std::optional<Image>, Refusal> PageResources::icon(const Call& call,
                                                                const json& value) {
  // Null is a valid answer meaning no icon, not a refusal. set_icon relies on this to clear an
  // icon.
  if (value.is_null()) return std::optional<Image>{};
  if (value.is_number_unsigned()) {
    auto image = resource<Image>(call, value);
    if (auto* refusal = std::get_if<Refusal>(&image)) return *refusal;
    // The stored image is copied, so the caller's icon does not depend on the image resource
    // staying open.
    return std::optional<Image>(*std::get<Image*>(image));
  }
  auto image = rgba_image(value);
  if (auto* fault = std::get_if<Fault>(&image))
    return call.invalid("`icon` must be an image rid or {rgba, width, height}: " + fault->what);
  return std::optional<Image>(std::move(std::get<Image>(image)));
}

Answer PageResources::image_call(const Call& call) {
  const auto& command = call.command;
  // Both commands only fill `image`; registering it and answering with its rid is shared below.
  if (command == "new" || command == "from_bytes") {
    Image image;
    if (command == "new") {
      auto made = rgba_image(call.args);
      if (auto* fault = std::get_if<Fault>(&made)) return call.invalid(fault->what);
      image = std::move(std::get<Image>(made));
    } else {
      auto bytes = bytes_of(field(call.args, "bytes"), kMaxEncodedImageBytes, "bytes");
      if (auto* fault = std::get_if<Fault>(&bytes)) return call.invalid(fault->what);
      auto decoded = host_.decode_image(std::get<std::string>(bytes));
      // The decoder answers with either an image or a text saying why it failed.
      if (auto* why = std::get_if<std::string>(&decoded))
        return Refusal{"the image could not be read: " + *why};
      image = std::move(std::get<Image>(decoded));
      // A decoded picture must meet the same limits as raw pixels. A negative side turns into a
      // huge unsigned number and fails the side limit, and the byte count is computed only once
      // the sides have passed.
      auto fault = size_fault(image.width, image.height);
      if (fault || image.rgba.size() != std::size_t(image.width) * image.height * 4)
        return Refusal{"the image could not be read: " +
                       fault.value_or(Fault{"bad pixel data"}).what};
    }
    auto rid = add(call.owner, std::move(image));
    // A refused add leaves the page without a rid, and the image made above is dropped.
    if (auto* refusal = std::get_if<Refusal>(&rid)) return *refusal;
    return json(std::get<Rid>(rid));
  }
  if (command == "from_path")
    return Refusal{
        "plugin:image|from_path is refused: pages do not read picture files; pass the picture's "
        "bytes to plugin:image|from_bytes"};
  if (command == "size" || command == "rgba") {
    const json* rid = field(call.args, "rid");
    // A missing rid is passed on as null, so resource() deals with it like any other unfit handle.
    auto image = resource<Image>(call, rid ? *rid : json());
    if (auto* refusal = std::get_if<Refusal>(&image)) return *refusal;
    const Image& found = *std::get<Image*>(image);
    if (command == "size") return json{{"width", found.width}, {"height", found.height}};
    // The answer has one number per byte, so an image of 100 by 100 becomes a list of 40000
    // numbers.
    return byte_list(found.rgba);
  }
  return Refusal{"command plugin:image|" + std::string(command) + " not found"};
}

}  // namespace platform::resources
