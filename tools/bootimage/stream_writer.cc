#include "bootimage/stream_writer.h"

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "boot_modules/image_format.h"
#include "bootimage/error.h"
#include "bootimage/file_io.h"
#include "bootimage/md5.h"
#include "bootimage/pe_image.h"
#include "bootimage/text_escape.h"

namespace bootimage {

namespace {

constexpr size_t chunk_size = size_t(1) << 20;  // even: checksum words stay whole
constexpr unsigned max_threads = 8;

// Shared by the worker threads.
struct Job {
  Image_plan &plan;
  const Build_request &request;
  Image_sink &out;
  std::vector<size_t> order;  // payload indices, largest first
  std::atomic<size_t> next{0};
  std::atomic<uint64_t> done{0};
  // Also polled between chunks, so one failure soon stops the other workers.
  std::atomic<bool> failed{false};
  // Guards error, md5s, checksum and running; the atomics are used without it.
  std::mutex lock;
  std::string error;
  std::vector<std::string> md5s;
  Pe_checksum checksum;
  std::condition_variable finished;
  unsigned running = 0;

  Job(Image_plan &plan, const Build_request &request, Image_sink &out)
      : plan(plan), request(request), out(out), md5s(plan.payloads.size()),
        checksum(plan.checksum_offset) {}
};

// One module: read, hash and write piece by piece.
void stream_one(Job &job, const Payload_place &p, uint8_t *buffer) {
  const Module_input &m = job.request.modules[p.module];
  Md5 md5;
  Pe_checksum sum(job.plan.checksum_offset);
  auto take = [&](const uint8_t *data, size_t n, uint64_t at) {
    md5.update(data, n);
    if (job.plan.checksum)
      sum.add(data, n, p.file_offset + at);
    job.out.write_at(data, n, p.file_offset + at);
    job.done += n;
  };
  if (m.stored) {
    for (uint64_t at = 0; at < p.size && !job.failed; at += chunk_size) {
      size_t n = static_cast<size_t>(std::min<uint64_t>(chunk_size, p.size - at));
      m.stored->read_at(buffer, n, at);
      take(buffer, n, at);
    }
  } else if (m.path.empty()) {
    for (uint64_t at = 0; at < p.size && !job.failed; at += chunk_size)
      take(m.data.data() + at, std::min<uint64_t>(chunk_size, p.size - at), at);
  } else {
    File_reader in(m.path);
    if (in.size != p.size)
      throw Error("cannot read '" + escaped(m.path) + "': file changed while reading");
    for (uint64_t at = 0; at < p.size && !job.failed; at += chunk_size) {
      size_t n = static_cast<size_t>(std::min<uint64_t>(chunk_size, p.size - at));
      in.read_next(buffer, n);
      take(buffer, n, at);
    }
    if (!job.failed)
      in.expect_end();
  }
  std::lock_guard<std::mutex> g(job.lock);
  job.md5s[&p - job.plan.payloads.data()] = md5.hex();
  job.checksum.add(sum);
}

void worker(Job &job) {
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[chunk_size]);
  try {
    for (size_t i; !job.failed && (i = job.next++) < job.order.size();) {
      const Payload_place &p = job.plan.payloads[job.order[i]];
      at_origin(job.request.modules[p.module], [&] { stream_one(job, p, buffer.get()); });
    }
  } catch (const std::exception &e) {
    std::lock_guard<std::mutex> g(job.lock);
    if (!job.failed.exchange(true))
      job.error = e.what();
  }
  std::lock_guard<std::mutex> g(job.lock);
  --job.running;
  job.finished.notify_all();
}

class File_sink : public Image_sink {
public:
  explicit File_sink(Output_file &out) : out(out) {}
  void set_size(uint64_t size) override {
    if (ftruncate(out.fd(), static_cast<off_t>(size)) != 0)
      throw Error(system_error("write", out.temp_path()));
  }
  void write_at(const void *data, size_t size, uint64_t offset) override {
    out.write_at(data, size, offset);
  }

private:
  Output_file &out;
};

}  // namespace

// Counts the CPUs this process may run on, not those of the machine. With 12 CPUs and 3 modules:
// min(12, 8) = 8, then min(8, 3) = 3. No modules still give one thread.
unsigned stream_threads(size_t modules) {
  unsigned cores = 1;
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0)
    cores = static_cast<unsigned>(CPU_COUNT(&set));
  unsigned n = std::min<unsigned>(std::max(cores, 1u), max_threads);
  return static_cast<unsigned>(std::max<size_t>(1, std::min<size_t>(n, modules)));
}

void stream_image(Image_plan &plan, const Build_request &request, Image_sink &out,
                  const Progress &progress) {
  out.set_size(plan.file_size);

  Job job(plan, request, out);
  uint64_t total = 0;
  for (size_t i = 0; i < plan.payloads.size(); ++i) {
    job.order.push_back(i);
    total += plan.payloads[i].size;
  }
  std::stable_sort(job.order.begin(), job.order.end(), [&](size_t a, size_t b) {
    return plan.payloads[a].size > plan.payloads[b].size;
  });

  unsigned threads = stream_threads(plan.payloads.size());
  std::vector<std::thread> pool;
  job.running = threads;
  for (unsigned t = 0; t < threads; ++t)
    pool.emplace_back(worker, std::ref(job));
  {
    std::unique_lock<std::mutex> g(job.lock);
    while (job.running) {
      job.finished.wait_for(g, std::chrono::milliseconds(100));
      if (progress) {
        g.unlock();
        progress(job.done, total);
        g.lock();
      }
    }
  }
  for (std::thread &t : pool)
    t.join();
  if (job.failed)
    throw Error(job.error);
  if (progress)
    progress(total, total);

  for (size_t i = 0; i < plan.payloads.size(); ++i)
    put_md5(plan, plan.payloads[i], job.md5s[i]);
  std::vector<uint8_t> &head = plan.layout.bytes;
  if (plan.checksum) {
    job.checksum.add(head.data(), head.size(), 0);
    Le::store(head.data() + plan.checksum_offset, Pe::Optional_header::checksum.width,
              job.checksum.value(plan.file_size));
  }
  out.write_at(head.data(), head.size(), 0);
}

void stream_image(Image_plan &plan, const Build_request &request, Output_file &out,
                  const Progress &progress) {
  File_sink sink(out);
  stream_image(plan, request, sink, progress);
}

}  // namespace bootimage
