/*
 * Fetches an installer into the updates folder and gives it its final name only after its bytes
 * have passed verification. download_update settles the file name and the signature before it
 * requests the installer, then has a PartialDownload stream the body to a partial file and return
 * what that file reads back as. Those bytes are verified, compared with the digest of the stream,
 * renamed into place and described in a prepared record, which start_installer later needs.
 */
#include "corvane/update/installer_download.hpp"

#include <cerrno>
#include <span>
#include <utility>

#include "corvane/platform/desktop.hpp"
#include "corvane/system_text.hpp"
#include "corvane/update/busy.hpp"
#include "corvane/update/installer_files.hpp"
#include "corvane/update/prepared_record.hpp"
#include "corvane/update/record_file.hpp"
#include "corvane/update/signature.hpp"
#include "corvane/update/sources.hpp"
#include "corvane/utf8.hpp"

namespace corvane::update {

Result<std::string> download_update(host::Host& app, const InstallerUpdates& updates,
                                    const InstallerRequest& request) {
  // Kept in scope to the end, so the download, the checks and the rename all run under one claim.
  const auto claim = claim_busy();
  if (!claim) return std::unexpected(claim.error());
  if (auto allowed = check_update_url(request.url); !allowed)
    return std::unexpected(allowed.error());
  const auto name = installer_file_name(request.name);
  if (!name.ends_with(".exe")) return corvane::fail(not_windows_installer);
  if (!app.desktop) return corvane::fail(updates_storage_unavailable);
  const auto dir = updates_dir(app.desktop->folders);
  if (!dir) return std::unexpected(dir.error());
  // No file name here can hold a NUL: it would name another file than this one.
  if (name.find('\0') != std::string::npos)
    return corvane::fail(partial_not_created + system_text(EINVAL));
  const auto installer = *dir / name;
  auto partial = installer;
  // The partial of setup.exe is setup.exe.part, in the same folder, so the later rename stays
  // within one file system.
  partial.replace_extension("exe.part");

  std::string signature;
  // A signature of white space alone counts as absent and is fetched instead. A supplied one is
  // kept untrimmed, since the verification trims it.
  if (request.signature && !utf8::trim_space(*request.signature).empty()) {
    signature = *request.signature;
  } else {
    auto fetched = fetch_signature(app, request.url);
    if (!fetched) return std::unexpected(fetched.error());
    signature = std::move(*fetched);
  }

  PartialDownload download(app, updates, partial);
  const auto contents = download.run(request.url);
  if (!contents) return std::unexpected(contents.error());
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(contents->data()),
                                            contents->size());
  if (auto verified =
          verify_installer_contents(bytes, request.sha256, signature, updates.public_key);
      !verified)
    return download.discard(verified.error().text);
  // The record vouches for what came over the wire; a file that reads back
  // otherwise is not it.
  const auto digest = download.written_digest();
  if (sha256_hex(bytes) != digest) return download.discard(installer_digest_mismatch);
  if (auto moved = replace_file(partial, installer); !moved) return std::unexpected(moved.error());
  // Comes after the rename, so the record is written only once its bytes stand under the final
  // name. The name stored here is the one read_prepared_record compares with the file's own.
  if (auto written =
          write_prepared_record(prepared_record_path(installer), {name, digest, signature});
      !written)
    return std::unexpected(written.error());
  return utf8::repair(installer.string());
}

}  // namespace corvane::update
