/*
 * Serves a fixed tree of folders and empty files by speaking the kernel's FUSE protocol directly
 * on /dev/fuse, and can fail one read of the root's listing with EIO. Mounting turns the entry
 * list into a node table and starts a thread, which takes one request at a time and answers it
 * from that table. A node's id is its index in the table plus one, so the root is id 1.
 * Destruction has to unmount first, because that is what ends the thread's blocking read.
 */
#include "corvane/testing/fuse_folder.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fuse.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace corvane::testing {
namespace {

constexpr std::uint64_t root_node = 1;

// The size stays zero, so every file is reported as empty.
fuse_attr attributes_of(std::uint64_t node, bool folder) {
  fuse_attr attr{};
  attr.ino = node;
  attr.mode = folder ? (S_IFDIR | 0755) : (S_IFREG | 0644);
  attr.nlink = folder ? 2 : 1;
  attr.blksize = 4096;
  return attr;
}

}  // namespace

Result<std::unique_ptr<FuseFolder>> FuseFolder::mount(const std::filesystem::path& at,
                                                      std::vector<Entry> tree,
                                                      std::size_t failing_position) {
  // The root takes index 0, which shifts each tree entry by one: tree[0] becomes nodes[1], with id
  // 2.
  std::vector<Node> nodes{{"", 0, true}};
  for (const auto& entry : tree) {
    const auto slash = entry.path.rfind('/');
    std::uint64_t parent = root_node;
    if (slash != std::string::npos) {
      const std::string parent_path = entry.path.substr(0, slash);
      // A parent folder must be an entry of the tree itself, but it may come before or after its
      // children. For "a/b" with "a" at tree[0], the parent id is 0 + 2 = 2.
      const auto found =
          std::ranges::find_if(tree, [&](const Entry& other) { return other.path == parent_path; });
      parent = static_cast<std::uint64_t>(found - tree.begin()) + 2;
    }
    nodes.push_back(
        {entry.path.substr(slash == std::string::npos ? 0 : slash + 1), parent, entry.folder});
  }
  const int device = open("/dev/fuse", O_RDWR | O_CLOEXEC);
  if (device < 0) return corvane::fail(std::string("/dev/fuse: ") + std::strerror(errno));
  // The root mode is written in octal: 40000 is the directory type bit.
  const std::string options =
      "fd=" + std::to_string(device) + ",rootmode=40000,user_id=0,group_id=0";
  if (::mount("corvane-test", at.c_str(), "fuse.corvane-test", MS_NOSUID | MS_NODEV,
              options.c_str()) != 0) {
    // Saved first, since close may overwrite errno.
    const int error = errno;
    close(device);
    return corvane::fail(std::string("mounting FUSE: ") + std::strerror(error));
  }
  std::unique_ptr<FuseFolder> folder(
      new FuseFolder(at, device, std::move(nodes), failing_position));
  // The thread starts only after the mount succeeded; requests the kernel makes in between wait in
  // the device's queue. The raw pointer stays valid because the destructor joins the thread before
  // the object goes.
  folder->server_ = std::thread([raw = folder.get()] { raw->serve(); });
  return folder;
}

FuseFolder::~FuseFolder() {
  // The server's read ends once the file system is gone.
  umount2(at_.c_str(), MNT_DETACH);
  // The thread still reads from the device, so it is joined before the descriptor is closed.
  server_.join();
  close(device_);
}

void FuseFolder::serve() {
  // The kernel refuses reads into a buffer below its minimum, and the extra room covers the 64 KiB
  // of max_write agreed on at FUSE_INIT.
  std::vector<char> request(FUSE_MIN_READ_BUFFER + 128 * 1024);
  while (true) {
    const ssize_t got = read(device_, request.data(), request.size());
    // ENOENT here means that the request was withdrawn before it could be read, so the loop goes
    // on. After the unmount the read fails with ENODEV, which ends it.
    if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == ENOENT)) continue;
    if (got < static_cast<ssize_t>(sizeof(fuse_in_header))) return;
    answer_request(request.data());
  }
}

// The kernel takes a reply as one write whose header holds the total length, the negated errno and
// the request's own id. ENOENT without a body is therefore 16 bytes long with error -2.
void FuseFolder::answer(std::uint64_t unique, int error, const void* body, std::size_t size) {
  std::vector<char> reply(sizeof(fuse_out_header) + size);
  fuse_out_header head{static_cast<std::uint32_t>(reply.size()), -error, unique};
  std::memcpy(reply.data(), &head, sizeof head);
  if (size > 0) std::memcpy(reply.data() + sizeof head, body, size);
  (void)!write(device_, reply.data(), reply.size());
}

void FuseFolder::answer_request(const char* request) {
  fuse_in_header in;
  std::memcpy(&in, request, sizeof in);
  const char* body = request + sizeof in;
  const auto node_of = [&](std::uint64_t id) -> const Node* {
    return id >= 1 && id <= nodes_.size() ? &nodes_[id - 1] : nullptr;
  };
  switch (in.opcode) {
    case FUSE_INIT: {
      fuse_init_in asked;
      std::memcpy(&asked, body, sizeof asked);
      fuse_init_out out{};
      out.major = FUSE_KERNEL_VERSION;
      // The reply must not claim a newer minor version than the kernel offered.
      out.minor = std::min<std::uint32_t>(asked.minor, FUSE_KERNEL_MINOR_VERSION);
      out.max_readahead = asked.max_readahead;
      out.max_write = 64 * 1024;
      out.time_gran = 1;
      return answer(in.unique, 0, &out, sizeof out);
    }
    case FUSE_LOOKUP: {
      const std::string name(body);
      for (std::size_t i = 1; i < nodes_.size(); ++i)
        if (nodes_[i].parent == in.nodeid && nodes_[i].name == name) {
          // The validity times stay zero, so the kernel does not cache the entry and asks again.
          fuse_entry_out out{};
          out.nodeid = i + 1;
          out.generation = 1;
          out.attr = attributes_of(i + 1, nodes_[i].folder);
          return answer(in.unique, 0, &out, sizeof out);
        }
      return answer(in.unique, ENOENT, nullptr, 0);
    }
    case FUSE_GETATTR: {
      const Node* node = node_of(in.nodeid);
      if (!node) return answer(in.unique, ENOENT, nullptr, 0);
      fuse_attr_out out{};
      out.attr = attributes_of(in.nodeid, node->folder);
      return answer(in.unique, 0, &out, sizeof out);
    }
    case FUSE_OPENDIR:
    case FUSE_OPEN: {
      // No file handle is needed: later requests are answered from the node id and the offset
      // alone.
      const fuse_open_out out{};
      return answer(in.unique, 0, &out, sizeof out);
    }
    case FUSE_READDIR: {
      fuse_read_in asked;
      std::memcpy(&asked, body, sizeof asked);
      std::vector<std::uint64_t> children;
      for (std::size_t i = 1; i < nodes_.size(); ++i)
        if (nodes_[i].parent == in.nodeid) children.push_back(i + 1);
      const auto position = static_cast<std::size_t>(asked.offset);
      // The counter moves only when the root is read at the failing position, so the first such
      // read gets EIO and a repeat succeeds. With position 2, two entries are listed before the
      // failure. Standing before the end test, this can also fail the read that would have
      // reported the end.
      if (in.nodeid == root_node && position == failing_ && failing_reads_++ == 0)
        return answer(in.unique, EIO, nullptr, 0);
      // An empty successful answer is how the end of a folder is told.
      if (position >= children.size()) return answer(in.unique, 0, nullptr, 0);
      // One entry per answer, so that each position is a read of its own.
      const Node& child = nodes_[children[position] - 1];
      // Records are padded to 8 bytes: the name starts at byte 24, so a five-letter name needs 29
      // bytes and takes 32.
      std::vector<char> out(FUSE_DIRENT_ALIGN(FUSE_NAME_OFFSET + child.name.size()), '\0');
      // The second field is the offset the kernel passes in its next read, here the following
      // child's position.
      fuse_dirent entry{children[position], position + 1,
                        static_cast<std::uint32_t>(child.name.size()),
                        child.folder ? std::uint32_t(DT_DIR) : std::uint32_t(DT_REG)};
      std::memcpy(out.data(), &entry, FUSE_NAME_OFFSET);
      std::memcpy(out.data() + FUSE_NAME_OFFSET, child.name.data(), child.name.size());
      return answer(in.unique, 0, out.data(), out.size());
    }
    case FUSE_RELEASEDIR:
    case FUSE_RELEASE:
    case FUSE_FLUSH:
      return answer(in.unique, 0, nullptr, 0);
    case FUSE_FORGET:
    case FUSE_BATCH_FORGET:
    case FUSE_INTERRUPT:
      return;  // never answered
    default:
      return answer(in.unique, ENOSYS, nullptr, 0);
  }
}

}  // namespace corvane::testing
