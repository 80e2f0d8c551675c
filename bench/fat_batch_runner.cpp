// The first process of fat_batch_bench's user-mode kernel. Loads the FAT
// driver, mounts the image (/dev/ubda) on `folder`/fat, lays the source
// pictures there and syncs them, then converts them into a new folder three
// levels deep that the batch makes, the program's way and the previous way
// in turn, and reports each run and the medians on the console, with the
// writes and flushes that reached the image's block device during each
// batch: what a real stick would spend its time on. This kernel's block
// device keeps no write cache, so no flush reaches the image, and its writes
// land in the page cache of the machine that runs it.
// Arguments: the folder, the runs of each way, the pictures.

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/reboot.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <dlfcn.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/fat_batch_lines.h"
#include "bench/photo_like.h"
#include "src/formati/formati.h"
#include "src/pagine/batch.h"

namespace {

namespace fs = std::filesystem;
using namespace bench::fat_batch;

std::atomic<bool> previous_way{false};
std::atomic<long> flushes{0};
fs::path output_folder;  // set before each batch starts its threads

// A folder other than the batch's output folder: flushing it is what the
// program's way adds on FAT. Skipping them, the previous way also leaves
// out the flush of the folder above each level the batch makes, which the
// writer did before too: 3 of some 600 flushes.
bool other_folder(int fd) {
    struct stat st {};
    struct stat out {};
    return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) &&
           (::stat(output_folder.c_str(), &out) != 0 || st.st_dev != out.st_dev ||
            st.st_ino != out.st_ino);
}

}  // namespace

extern "C" int fsync(int fd) {
    using Fn = int (*)(int);
    static Fn real = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, "fsync"));
    if (previous_way && other_folder(fd)) {
        return 0;
    }
    ++flushes;
    return real(fd);
}

namespace {

[[noreturn]] void power_off() {
    ::reboot(RB_POWER_OFF);
    ::_exit(1);
}

void say(const std::string& line) {
    std::printf("%s%s\n", SHOWN, line.c_str());
    std::fflush(stdout);
}

[[noreturn]] void fail(const std::string& why) {
    std::printf("%s%s\n", FAILED, why.c_str());
    std::fflush(stdout);
    power_off();
}

void load_fat_driver() {
    struct utsname system {};
    ::uname(&system);
    const fs::path modules = fs::path("/usr/lib/uml/modules") / system.release / "kernel/fs";
    for (const char* module :
         {"fat/fat.ko", "fat/vfat.ko", "nls/nls_cp437.ko", "nls/nls_iso8859-1.ko"}) {
        const int fd = ::open((modules / module).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || (::syscall(SYS_finit_module, fd, "", 0) != 0 && errno != EEXIST)) {
            fail("insmod " + (modules / module).string() + ": " + std::strerror(errno));
        }
        ::close(fd);
    }
}

// A few distinct pictures, copied: their content is not measured.
std::vector<fs::path> make_sources(const fs::path& folder, int count) {
    fs::create_directories(folder);
    pelorin::SaveOptions options;
    options.extension = "png";
    std::vector<fs::path> files;
    for (int i = 0; i < count; ++i) {
        const fs::path path = folder / ("foto_" + std::to_string(i) + ".png");
        if (i < 4) {
            auto saved = pelorin::save_image_file(bench::photo_like(320, 240, 7 + uint32_t(i)),
                                                  path, options);
            if (!saved) {
                fail("sorgente: " + saved.error());
            }
        } else {
            fs::copy_file(files[size_t(i) % 4], path);
        }
        files.push_back(path);
    }
    return files;
}

// What reached the image: its block device's counts since boot.
struct DiskCounts {
    long writes = 0;
    long sectors = 0;
    long flushes = 0;
};

DiskCounts disk_counts() {
    // Fields of /sys/block/*/stat: 5 writes, 7 sectors written, 15 flushes.
    std::ifstream in("/sys/block/ubda/stat");
    std::vector<long> fields;
    for (long n = 0; in >> n;) {
        fields.push_back(n);
    }
    if (fields.size() < 15) {
        fail("/sys/block/ubda/stat illeggibile");
    }
    return {fields[4], fields[6], fields[14]};
}

struct Way {
    const char* name;
    bool previous;
    std::vector<double> seconds;
    long flushes = 0;
    DiskCounts disk;  // of the last batch
};

// One batch into `out`, which it makes; its seconds.
double run_batch(const std::vector<fs::path>& sources, const fs::path& out, Way& way) {
    ::sync();  // the earlier runs' writes are not this one's
    pelorin::BatchJob job;
    job.paths = sources;
    job.save_options.extension = "jpg";
    job.save_options.quality = 90;
    job.output_folder = out;
    job.errors = std::make_shared<pelorin::BatchErrors>();
    job.done = std::make_shared<std::atomic<size_t>>(0);
    output_folder = out;
    flushes = 0;
    previous_way = way.previous;
    const DiskCounts before = disk_counts();
    const auto start = std::chrono::steady_clock::now();
    pelorin::batch_convert_job(job);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    const DiskCounts after = disk_counts();
    previous_way = false;
    way.disk = {after.writes - before.writes, after.sectors - before.sectors,
                after.flushes - before.flushes};
    if (!job.errors->lines.empty()) {
        fail(job.errors->lines.front());
    }
    way.flushes = flushes;
    return took.count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string disk_text(const DiskCounts& disk) {
    return "the image got " + std::to_string(disk.writes) + " writes (" +
           std::to_string(disk.sectors / 2) + " KiB) and " + std::to_string(disk.flushes) +
           " flushes";
}

std::string seconds_text(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", s);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        fail("argomenti: cartella, giri, immagini");
    }
    // The kernel adds its own words after these.
    const fs::path folder = argv[1];
    const int runs = std::max(1, std::atoi(argv[2]));
    const int files = std::max(1, std::atoi(argv[3]));
    ::mount("proc", "/proc", "proc", 0, nullptr);
    ::mount("sysfs", "/sys", "sysfs", 0, nullptr);
    load_fat_driver();
    const fs::path fat = folder / "fat";
    if (::mount("/dev/ubda", fat.c_str(), "vfat", 0, "") != 0) {
        fail("mount /dev/ubda " + fat.string() + ": " + std::strerror(errno));
    }
    const std::vector<fs::path> sources = make_sources(fat / "sorgenti", files);
    Way ways[] = {{"previous", true, {}}, {"now", false, {}}};
    // Round 0 warms up; the order of the ways alternates.
    for (int round = 0; round <= runs; ++round) {
        for (int i = 0; i < 2; ++i) {
            Way& way = ways[(round + i) % 2];
            const fs::path out =
                fat / ("giro_" + std::to_string(round) + "_" + way.name) / "anno" / "mese";
            const double s = run_batch(sources, out, way);
            if (round > 0) {
                way.seconds.push_back(s);
                say("run " + std::to_string(round) + " " + way.name + ": " + seconds_text(s) +
                    ", " + std::to_string(way.flushes) + " flushes; " + disk_text(way.disk));
            }
        }
    }
    for (const Way& way : ways) {
        const auto [low, high] = std::minmax_element(way.seconds.begin(), way.seconds.end());
        char per_file[32];
        std::snprintf(per_file, sizeof per_file, "%.2f", double(way.flushes) / files);
        say(std::string(way.name) + ": median " + seconds_text(median(way.seconds)) + " of " +
            std::to_string(runs) + " runs (min " + seconds_text(*low) + ", max " +
            seconds_text(*high) + "), " + std::to_string(way.flushes) + " flushes a batch, " +
            per_file + " a picture; " + disk_text(way.disk));
    }
    char ratio[32];
    std::snprintf(ratio, sizeof ratio, "%.2f", median(ways[1].seconds) / median(ways[0].seconds));
    say(std::to_string(files) + " pictures, ratio now/previous of the medians: " + ratio);
    std::printf("%s\n", DONE);
    std::fflush(stdout);
    power_off();
}
