#include "corvane/shell/image_commands.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace corvane::shell {
namespace {

using platform::ArgKind;
using platform::Image;
using platform::Invocation;
using platform::Reply;
using Json = nlohmann::ordered_json;
using Resources = std::shared_ptr<ResourceTable>;

Result<std::vector<std::uint8_t>> byte_list(const nlohmann::json& list) {
  if (list.size() > image_file_limit) return corvane::fail(image_too_large);
  std::vector<std::uint8_t> bytes;
  bytes.reserve(list.size());
  for (const auto& item : list) {
    if (!item.is_number_integer() || item.get<std::int64_t>() < 0 || item.get<std::int64_t>() > 255)
      return corvane::fail("bytes must be numbers from 0 to 255");
    bytes.push_back(std::uint8_t(item.get<std::int64_t>()));
  }
  return bytes;
}

Result<std::vector<std::uint8_t>> read_file(const std::string& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error))
    return corvane::fail("cannot read " + path + ": " +
                         (error ? error.message() : std::string("not a file")));
  std::ifstream in(path, std::ios::binary);
  // One byte past the limit tells a file that grew meanwhile; no more is read.
  std::vector<std::uint8_t> bytes(image_file_limit + 1);
  in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
  if (in.bad() || (!in.eof() && in.fail()))
    return corvane::fail("cannot read " + path + ": the read failed");
  if (std::size_t(in.gcount()) > image_file_limit) return corvane::fail(image_too_large);
  bytes.resize(std::size_t(in.gcount()));
  return bytes;
}

std::uint32_t rid_of(const Invocation& call) {
  const auto rid = call.args["rid"].get<std::uint64_t>();
  return rid > UINT32_MAX ? 0 : std::uint32_t(rid);  // 0 is never given out
}

platform::Command making(const std::string& name, std::vector<platform::ArgSpec> args,
                         Resources resources,
                         std::function<Result<Image>(const Invocation&)> make) {
  return {"plugin:image|" + name, std::move(args),
          [resources = std::move(resources), make = std::move(make)](const Invocation& call,
                                                                     Reply reply) {
            auto image = make(call);
            if (!image) return reply.reject(std::move(image.error().text));
            reply.resolve(resources->add(std::make_shared<const Image>(std::move(*image))));
          }};
}

platform::Command reading(const std::string& name, Resources resources,
                          std::function<platform::Answer(const Image&)> answer) {
  return {"plugin:image|" + name,
          {{"rid", ArgKind::unsigned_number}},
          [resources = std::move(resources), answer = std::move(answer)](const Invocation& call,
                                                                         Reply reply) {
            const auto rid = rid_of(call);
            const auto image = resources->get<const Image>(rid);
            if (!image) return reply.reject("resource not found: " + call.args["rid"].dump());
            reply.resolve(answer(*image));
          }};
}

Result<Image> from_pixels(const Invocation& call) {
  auto rgba = byte_list(call.args["rgba"]);
  if (!rgba) return std::unexpected(rgba.error());
  const auto width = call.args["width"].get<std::uint64_t>();
  const auto height = call.args["height"].get<std::uint64_t>();
  // Compared by division, so that no product can wrap.
  if (width > UINT32_MAX || height > UINT32_MAX || width == 0 || height == 0 ||
      rgba->size() % 4 != 0 || rgba->size() / 4 % width != 0 || rgba->size() / 4 / width != height)
    return corvane::fail("rgba must hold width × height × 4 bytes");
  return Image{std::uint32_t(width), std::uint32_t(height), std::move(*rgba)};
}

Result<Image> decoded(const platform::ImageDecoder& decode,
                      Result<std::vector<std::uint8_t>> file) {
  if (!file) return std::unexpected(file.error());
  if (!decode) return corvane::fail(images_unavailable);
  return decode(*file);
}

// Reading and decoding block: the UI thread only takes the arguments and
// hands the rest to the pool, which answers.
platform::Command decoding(const std::string& name, std::vector<platform::ArgSpec> args,
                           Resources resources, BlockingStart spawn_blocking,
                           std::function<std::function<Result<Image>()>(const Invocation&)> job) {
  return {"plugin:image|" + name, std::move(args),
          [resources = std::move(resources), spawn_blocking = std::move(spawn_blocking),
           job = std::move(job)](const Invocation& call, Reply reply) {
            spawn_blocking([resources, reply = std::move(reply), work = job(call)] {
              auto image = work();
              if (!image) return reply.reject(std::move(image.error().text));
              reply.resolve(resources->add(std::make_shared<const Image>(std::move(*image))));
            });
          }};
}

}  // namespace

Result<std::shared_ptr<const Image>> image_named(const nlohmann::json& value,
                                                 const ResourceTable& resources,
                                                 const platform::ImageDecoder& decode) {
  Result<Image> image = corvane::fail("not an image: " + value.dump());
  if (value.is_number_unsigned()) {
    const auto rid = value.get<std::uint64_t>();
    if (auto held = rid > UINT32_MAX ? nullptr : resources.get<const Image>(std::uint32_t(rid)))
      return held;
    return corvane::fail("resource not found: " + value.dump());
  }
  if (value.is_array()) image = decoded(decode, byte_list(value));
  if (value.is_string()) image = decoded(decode, read_file(value));
  if (!image) return std::unexpected(image.error());
  return std::make_shared<const Image>(std::move(*image));
}

Result<void> add_image_commands(platform::Bridge& bridge, Resources resources,
                                platform::ImageDecoder decode, BlockingStart spawn_blocking) {
  std::vector<platform::Command> commands;
  commands.push_back(making("new",
                            {{"rgba", ArgKind::array},
                             {"width", ArgKind::unsigned_number},
                             {"height", ArgKind::unsigned_number}},
                            resources, from_pixels));
  commands.push_back(decoding("from_bytes", {{"bytes", ArgKind::array}}, resources, spawn_blocking,
                              [decode](const Invocation& call) -> std::function<Result<Image>()> {
                                return [decode, bytes = byte_list(call.args["bytes"])] {
                                  return decoded(decode, bytes);
                                };
                              }));
  commands.push_back(decoding("from_path", {{"path", ArgKind::string}}, resources, spawn_blocking,
                              [decode](const Invocation& call) -> std::function<Result<Image>()> {
                                return [decode, path = call.args["path"].get<std::string>()] {
                                  return decoded(decode, read_file(path));
                                };
                              }));
  commands.push_back(reading("size", resources, [](const Image& image) -> platform::Answer {
    return Json{{"width", image.width}, {"height", image.height}};
  }));
  commands.push_back(reading("rgba", resources,
                             [](const Image& image) -> platform::Answer { return image.rgba; }));
  commands.push_back({"plugin:resources|close",
                      {{"rid", ArgKind::unsigned_number}},
                      [resources](const Invocation& call, Reply reply) {
                        if (!resources->close(rid_of(call)))
                          return reply.reject("resource not found: " + call.args["rid"].dump());
                        reply.resolve(nullptr);
                      }});
  for (auto& command : commands)
    if (auto added = bridge.add(std::move(command)); !added) return added;
  return {};
}

}  // namespace corvane::shell
