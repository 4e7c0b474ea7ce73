// The serial line over pseudo-terminals: the test holds the unit's end (the
// master) and maps COM names to the slave through a temporary device map, so
// no test ever touches a machine's real serial device.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/MainController.h"
#include "app/MainView.h"
#include "platform/linux/LowLatency.h"
#include "platform/linux/PortLock.h"
#include "serial/SerialPort.h"
#include "tests/serial/Pty.h"
#include "tests/support/FakeMainView.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;


long Millis(Clock::duration d) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

// Fields that differ between two settings, for a readable failure.
std::string TermiosDiff(const termios& a, const termios& b) {
  // Names each field that differs; when a whole-struct memcmp found a difference but every listed
  // field matches, the difference lies in bytes outside these fields.
  std::string diff;
  if (a.c_iflag != b.c_iflag) diff += " c_iflag";
  if (a.c_oflag != b.c_oflag) diff += " c_oflag";
  if (a.c_cflag != b.c_cflag) diff += " c_cflag";
  if (a.c_lflag != b.c_lflag) diff += " c_lflag";
  if (a.c_line != b.c_line) diff += " c_line";
  if (std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) != 0) diff += " c_cc";
  if (cfgetispeed(&a) != cfgetispeed(&b)) diff += " ispeed";
  if (cfgetospeed(&a) != cfgetospeed(&b)) diff += " ospeed";
  return diff.empty() ? " (padding only)" : diff;
}

// COM3 (COM index 2) is the slave of a fresh pseudo-terminal in cooked mode.
// Lock files go to a folder of the test's own.
class SerialPort : public ::testing::Test {
 protected:
  // Saves the global lock-folder list and points it at the test's own folder so no lock file lands
  // in a system folder, maps COM3 to the slave, and makes the slave cooked so the port's open has
  // to change its settings; ComIndex 2 selects COM3 because the name is the index plus one.
  void SetUp() override {
    savedLockDirs = LockDirectories();
    LockDirectories() = {lockDir.Path().string()};
    home.WriteDeviceMap("COM3 = " + pty.SlavePath() + "\n");
    pty.SetSlaveTermios(CookedTermios(pty.SlaveTermios()));
    main.ComIndex = 2;
  }

  void TearDown() override {
    // The port is closed before the lock-folder list is restored, so its lock file is removed from
    // the test's folder.
    main.ClosePort();
    LockDirectories() = savedLockDirs;
  }

  // The lock file that stands for the slave ("LCK..<n>" for /dev/pts/<n>).
  std::string LockFile() const {
    // For a slave at /dev/pts/5, rfind finds the last slash and the result is the lock folder plus
    // "LCK..5".
    return lockDir / ("LCK.." + pty.SlavePath().substr(pty.SlavePath().rfind('/') + 1));
  }

  void OpenCom3() {
    ASSERT_EQ(main.OpenPort(), 0);
  }

  // The slave has taken in what the master sent (delivery is asynchronous).
  void AwaitQueued(uint32_t count) {
    // Waits up to two seconds for the count to match exactly, since bytes written at the master
    // reach the slave's queue later.
    ASSERT_TRUE(WaitUntil([&] { return main.Port->BytesWaiting() == count; }, 2000ms))
        << "waiting " << main.Port->BytesWaiting() << ", expected " << count;
  }

  ConfigHome home;
  TempDir lockDir;
  std::vector<std::string> savedLockDirs;
  Pty pty;
  FakeMainView view;
  // Declared last, so it is built after the view and the pseudo-terminal and destroyed before
  // them.
  MainController main{view, {}};
};

TEST_F(SerialPort, OpenSetsRawLineAt38400EightNoneOne) {
  OpenCom3();
  EXPECT_STREQ(main.PortName, "COM3");
  // An opened port holds the slave both in exclusive mode and under an flock.
  EXPECT_TRUE(pty.SlaveExclusive());
  EXPECT_TRUE(pty.SlaveLocked());

  const termios t = pty.SlaveTermios();
  EXPECT_EQ(cfgetispeed(&t), speed_t{B38400});
  EXPECT_EQ(cfgetospeed(&t), speed_t{B38400});
  EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t{CS8});
  EXPECT_EQ(t.c_cflag & (PARENB | PARODD | CSTOPB | CRTSCTS), 0u);
  // CLOCAL makes the port ignore modem control lines, which a pseudo-terminal does not drive.
  EXPECT_EQ(t.c_cflag & (CREAD | CLOCAL), tcflag_t{CREAD | CLOCAL});
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ECHONL | ISIG | IEXTEN), 0u);
  EXPECT_EQ(t.c_iflag & (ICRNL | INLCR | IGNCR | IXON | IXOFF | ISTRIP | PARMRK | BRKINT), 0u);
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
}

TEST_F(SerialPort, CloseRestoresTheEarlierSettingsByteForByteAndReleasesThePort) {
  const termios before = pty.SlaveTermios();
  OpenCom3();
  const termios during = pty.SlaveTermios();
  // This guards the restore check below: if open changed nothing, an equal result after close
  // would prove nothing.
  ASSERT_NE(std::memcmp(&before, &during, sizeof before), 0);
  main.ClosePort();

  const termios after = pty.SlaveTermios();
  // A byte-for-byte compare works because SlaveTermios zero-fills the struct first.
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0) << TermiosDiff(before, after);
  EXPECT_FALSE(pty.SlaveExclusive());
  EXPECT_FALSE(pty.SlaveLocked());

  // Released: the same window opens it again.
  EXPECT_EQ(main.OpenPort(), 0);
}

TEST_F(SerialPort, CloseDiscardsUnreadInput) {
  OpenCom3();
  pty.Send({1, 2, 3, 4, 5});
  // Close runs only after all five bytes are queued, so the reopened port sees them only if close
  // did not discard them.
  AwaitQueued(5);
  main.ClosePort();

  OpenCom3();
  EXPECT_EQ(main.Port->BytesWaiting(), 0u);
  uint8_t byte = 0;
  EXPECT_EQ(main.Port->Read(&byte, 1), 0u);
}

TEST_F(SerialPort, SecondOpenInTheSameProcessFailsWithItsErrorBox) {
  OpenCom3();
  // Counting before the second open lets the test see whether the failed open leaks a descriptor.
  const int descriptors = OpenDescriptorCount();

  MainController other(view, {});
  other.ComIndex = 2;
  EXPECT_EQ(other.Upload().errorBox, "Port COM3 can't be open !");
  EXPECT_FALSE(other.Port);
  // The failure is reported through the error box only; no dialog is created.
  EXPECT_EQ(view.dialogsCreated, 0);
  EXPECT_EQ(OpenDescriptorCount(), descriptors) << "the failed open left a descriptor behind";

  // The holder keeps the port exclusively and working.
  EXPECT_TRUE(pty.SlaveExclusive());
  EXPECT_TRUE(pty.SlaveLocked());
  pty.Send({0x42});
  uint8_t byte = 0;
  // The first controller still reads what the master sends after the second one failed.
  EXPECT_EQ(main.Port->Read(&byte, 1), 1u);
  EXPECT_EQ(byte, 0x42);
}

// A child process that opens COM3 and holds it until told to let go.
class ChildHolder {
 public:
  ChildHolder() {
    if (pipe(status_) != 0 || pipe(release_) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      close(status_[0]);
      close(release_[1]);
      // The leading "::" names the global port class, which the fixture class of the same name
      // hides inside this namespace.
      auto port = ::SerialPort::Open(3);
      const char opened = port ? 1 : 0;
      (void)!write(status_[1], &opened, 1);
      char ignored;
      (void)!read(release_[0], &ignored, 1);  // returns at end of file
      port.reset();
      _exit(0);
    }
    close(status_[1]);
    close(release_[0]);
    char opened = 0;
    // The parent blocks until the child reports; if the child ends without writing, read returns 0
    // and opened_ stays false.
    opened_ = read(status_[0], &opened, 1) == 1 && opened == 1;
  }
  ~ChildHolder() { Release(); }
  bool Opened() const { return opened_; }
  void Release() {
    if (pid_ <= 0) return;
    // Closing the write end gives the child end of file, so it drops the port and exits; waitpid
    // then waits for that exit, so the port is free when Release returns.
    close(release_[1]);
    close(status_[0]);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  // The status pipe carries one byte from child to parent; the release pipe is never written, only
  // closed.
  int status_[2] = {-1, -1};
  int release_[2] = {-1, -1};
  pid_t pid_ = -1;
  bool opened_ = false;
};

TEST_F(SerialPort, PortHeldByAnotherProcessFailsWithItsErrorBoxUntilReleased) {
  ChildHolder holder;
  ASSERT_TRUE(holder.Opened());

  EXPECT_EQ(main.Upload().errorBox, "Port COM3 can't be open !");
  EXPECT_FALSE(main.Port);
  EXPECT_TRUE(pty.SlaveExclusive()) << "the failed open cleared the holder's exclusive mode";

  holder.Release();
  // After Release has reaped the child, the same controller opens the port.
  EXPECT_EQ(main.OpenPort(), 0);
}

TEST_F(SerialPort, AnotherProcessCannotOpenThePortThisOneHolds) {
  OpenCom3();
  ChildHolder other;
  // The child's open fails because this process holds the port, and Opened reports that failure.
  EXPECT_FALSE(other.Opened());
}

TEST_F(SerialPort, ReadOfNothingReturnsAfterTheReadTimeOut) {
  OpenCom3();
  uint8_t buffer[4] = {};
  const auto start = Clock::now();
  EXPECT_EQ(main.Port->Read(buffer, 1), 0u);
  const long elapsed = Millis(Clock::now() - start);
  // The lower bound shows the read waits for its time-out instead of returning at once; the upper
  // bound shows it does return.
  EXPECT_GE(elapsed, 95);
  EXPECT_LT(elapsed, 2000);
}

TEST_F(SerialPort, ReadWaitsForBytesThatArriveLater) {
  OpenCom3();
  pty.Send({1, 2, 3});
  std::thread later([&] {
    std::this_thread::sleep_for(50ms);
    pty.Send({4, 5});
  });
  uint8_t buffer[5] = {};
  // Three bytes are queued before the call and two arrive 50 ms into it, and one Read returns all
  // five.
  const uint32_t got = main.Port->Read(buffer, 5);
  later.join();
  EXPECT_EQ(got, 5u);
  EXPECT_EQ(Bytes(buffer, buffer + got), (Bytes{1, 2, 3, 4, 5}));
}

TEST_F(SerialPort, ReadTimeOutRunsFromTheCallNotFromTheLastByte) {
  OpenCom3();
  // One byte every 30 ms for 300 ms: a time-out restarted by each byte would
  // wait for all ten.
  std::thread trickle([&] {
    for (uint8_t k = 0; k < 10; ++k) {
      pty.Send({k});
      std::this_thread::sleep_for(30ms);
    }
  });
  uint8_t buffer[10] = {};
  const uint32_t got = main.Port->Read(buffer, 10);
  trickle.join();
  // At least one byte came, and fewer than ten shows the read ended before the trickle did.
  EXPECT_GE(got, 1u);
  EXPECT_LT(got, 10u);
}

struct ByteCase {
  const char* name;
  Bytes bytes;
};

Bytes EveryByteValue() {
  Bytes all(256);
  // iota starts at zero and increments each element, filling the values 0 to 255 in order.
  std::iota(all.begin(), all.end(), uint8_t{0});
  return all;
}

TEST_F(SerialPort, BytesPassUnchangedBothWays) {
  OpenCom3();
  const ByteCase cases[] = {
      // NUL, LF, CR, XON, XOFF, ^C, DEL, 0xFF
      {"line and flow control", {0x00, 0x0A, 0x0D, 0x11, 0x13, 0x03, 0x7F, 0xFF}},
      // EOF, backspace, kill, literal-next, word-erase, suspend, quit, CR LF
      {"editing characters", {0x04, 0x08, 0x15, 0x16, 0x17, 0x1A, 0x1C, 0x0D, 0x0A}},
      {"every value", EveryByteValue()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto n = static_cast<uint32_t>(c.bytes.size());

    pty.Send(c.bytes);
    // Waiting until all n bytes are queued keeps Read from ending early at its time-out.
    AwaitQueued(n);
    Bytes received(n);
    ASSERT_EQ(main.Port->Read(received.data(), n), n);
    EXPECT_EQ(received, c.bytes);

    main.Port->Write(c.bytes.data(), n);
    EXPECT_EQ(pty.Receive(n, 2000ms), c.bytes);
    // A short second receive catches extra bytes that output processing would add, such as CR
    // inserted before LF.
    EXPECT_EQ(pty.Receive(1, 50ms), Bytes{}) << "more came out than went in";
  }
}

TEST_F(SerialPort, BytesWaitingCountsWhatIsQueued) {
  OpenCom3();
  EXPECT_EQ(main.Port->BytesWaiting(), 0u);
  pty.Send({0x0D, 0x0A, 0x00, 0x13, 0x11, 0x7F, 0xFF});
  AwaitQueued(7);
  uint8_t buffer[3] = {};
  ASSERT_EQ(main.Port->Read(buffer, 3), 3u);
  // Seven queued minus three read leaves four.
  EXPECT_EQ(main.Port->BytesWaiting(), 4u);
}

TEST_F(SerialPort, WriteLargerThanTheTerminalBufferCompletes) {
  OpenCom3();
  // More than the pseudo-terminal takes at once, so the write has to wait
  // while the unit's end reads.
  Bytes big(256 * 1024);
  // The pattern keeps shifting as k grows, so repeated or misplaced chunks would not compare
  // equal.
  for (size_t k = 0; k < big.size(); ++k) big[k] = static_cast<uint8_t>(k * 31 + k / 256);
  Bytes received;
  // The reader runs on its own thread because Write blocks until the master drains the terminal
  // buffer.
  std::thread reader([&] { received = pty.Receive(big.size(), 20000ms); });
  main.Port->Write(big.data(), static_cast<uint32_t>(big.size()));
  reader.join();
  EXPECT_EQ(received, big);
}

struct IndexCase {
  int32_t comIndex;
  const char* mapEntry;  // name the slave is mapped to
  const char* portName;
};

TEST_F(SerialPort, ComIndexGivesPortNumberAndName) {
  const IndexCase cases[] = {
      {0, "COM1", "COM1"},
      {9, "COM10", "COM10"},
      {19, "COM20", "COM20"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.portName);
    // Each case maps its own name to the slave, and exclusive mode on the slave shows that this
    // mapping, not a default device, was opened.
    home.WriteDeviceMap(std::string(c.mapEntry) + " = " + pty.SlavePath() + "\n");
    main.ComIndex = c.comIndex;
    ASSERT_EQ(main.OpenPort(), 0);
    EXPECT_STREQ(main.PortName, c.portName);
    EXPECT_TRUE(pty.SlaveExclusive()) << "a different device was opened";
    main.ClosePort();
  }
}

struct FailCase {
  const char* name;
  int32_t comIndex;
  std::string deviceMap;
  const char* message;
};

TEST_F(SerialPort, PortsWithoutAUsableDeviceFailWithTheirErrorBox) {
  const TempDir dir;
  WriteFileText(dir / "plain-file", "not a terminal");
  // COM0 and COM21 have no default device; the map names no other port, so
  // nothing here may reach a real serial device.
  const FailCase cases[] = {
      {"index -1", -1, "COM3 = " + pty.SlavePath() + "\n", "Port COM0 can't be open !"},
      {"index 20", 20, "COM3 = " + pty.SlavePath() + "\n", "Port COM21 can't be open !"},
      {"missing device", 2, "COM3 = " + (dir / "no-such-device") + "\n",
       "Port COM3 can't be open !"},
      {"not a terminal", 2, "COM3 = " + (dir / "plain-file") + "\n", "Port COM3 can't be open !"},
  };
  // The slave's settings and the descriptor count are taken once, so every failing case must leave
  // both unchanged.
  const termios before = pty.SlaveTermios();
  const int descriptors = OpenDescriptorCount();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    home.WriteDeviceMap(c.deviceMap);
    main.ComIndex = c.comIndex;
    EXPECT_EQ(main.Upload().errorBox, c.message);
    EXPECT_FALSE(main.Port);
    EXPECT_EQ(OpenDescriptorCount(), descriptors);
  }
  // The open must not have written to the plain file it refused.
  EXPECT_EQ(ReadFileText(dir / "plain-file"), "not a terminal");
  const termios after = pty.SlaveTermios();
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0) << TermiosDiff(before, after);
}

// A serial driver as the low-latency request sees it through its two calls.
struct FakeDriver {
  // The fake keeps its state in inline statics because the driver calls are installed as plain
  // function pointers with no object.
  static inline bool supported = true;
  static inline bool setRefused = false;
  static inline int flags = 0;
  static inline std::vector<int> sets;  // flags of each accepted set, in order

  static int Get(int, serial_struct* info) {
    if (!supported) {
      // Answers like a pseudo-terminal, which has no serial driver information.
      errno = ENOTTY;
      return -1;
    }
    *info = serial_struct{};
    info->flags = flags;
    return 0;
  }
  static int Set(int, const serial_struct* info) {
    if (!supported || setRefused) {
      errno = supported ? EPERM : ENOTTY;
      return -1;
    }
    flags = info->flags;
    // Only sets that are accepted are recorded, so refused requests leave sets empty.
    sets.push_back(info->flags);
    return 0;
  }
};

class LowLatency : public SerialPort {
 protected:
  void SetUp() override {
    SerialPort::SetUp();
    saved_ = SerialInfoIoctl();
    // The fake driver is installed after the base setup, and the base teardown below runs before
    // it is removed, so the close that the teardown makes still uses the fake.
    SerialInfoIoctl() = {FakeDriver::Get, FakeDriver::Set};
  }
  void TearDown() override {
    SerialPort::TearDown();
    SerialInfoIoctl() = saved_;
  }

 private:
  SerialInfoCalls saved_{};
};

struct LatencyCase {
  const char* name;
  bool supported;
  bool setRefused;
  int flagsBefore;
  std::vector<int> setsWhileHeld;
  std::vector<int> setsAfterClose;
};

TEST_F(LowLatency, RequestedWhileHeldAndGivenBackOnCloseWhereTheDriverKnowsIt) {
  constexpr int kOther = ASYNC_SPD_HI | ASYNC_SKIP_TEST;  // flags of the driver's own, kept as they are
  // When supported, one set adds ASYNC_LOW_LATENCY while the port is held and a second set
  // restores the earlier flags on close; when the flag is already set, unsupported or refused, no
  // set is made and the port still works.
  const LatencyCase cases[] = {
      {"supported", true, false, kOther, {kOther | ASYNC_LOW_LATENCY}, {kOther | ASYNC_LOW_LATENCY, kOther}},
      {"already low latency", true, false, kOther | ASYNC_LOW_LATENCY, {}, {}},
      {"unsupported (a pseudo-terminal's answer)", false, false, 0, {}, {}},
      {"set refused", true, true, kOther, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDriver::supported = c.supported;
    FakeDriver::setRefused = c.setRefused;
    FakeDriver::flags = c.flagsBefore;
    FakeDriver::sets.clear();

    OpenCom3();
    EXPECT_EQ(FakeDriver::sets, c.setsWhileHeld);
    EXPECT_TRUE(pty.SlaveExclusive());
    main.Port->Write(reinterpret_cast<const uint8_t*>("Y"), 1);
    EXPECT_EQ(pty.Receive(1, 2000ms), Bytes{'Y'}) << "the port does not work";
    main.ClosePort();
    EXPECT_EQ(FakeDriver::sets, c.setsAfterClose);
    // In every case the driver's flags end up as they were before the open.
    EXPECT_EQ(FakeDriver::flags, c.flagsBefore);
  }
}

// Another program, started apart from this one, that holds the slave with a
// plain open() as its standard input (no lock of any kind) until killed.
class PlainHolder {
 public:
  explicit PlainHolder(const std::string& device) {
    pid_ = fork();
    if (pid_ == 0) {
      // The child opens the device without O_NONBLOCK, flock or exclusive mode and keeps it as
      // standard input across the exec.
      const int fd = open(device.c_str(), O_RDWR | O_NOCTTY);
      if (fd < 0 || dup2(fd, 0) < 0) _exit(1);
      execl("/bin/sleep", "sleep", "600", static_cast<char*>(nullptr));
      _exit(1);
    }
    // Holding once its standard input is the device.
    holding_ = WaitUntil([&] {
      char target[256] = {};
      const std::string link = "/proc/" + std::to_string(pid_) + "/fd/0";
      // The zero-filled buffer and the size minus one keep the link target a terminated string for
      // the comparison.
      return readlink(link.c_str(), target, sizeof target - 1) > 0 && device == target;
    }, 5000ms);
  }
  ~PlainHolder() { End(); }
  bool Holding() const { return holding_; }
  void End() {
    if (pid_ <= 0) return;
    // SIGKILL ends the ten-minute sleep at once, and waitpid reaps it so the device is free.
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  bool holding_ = false;
};

TEST_F(SerialPort, PortOpenInAnotherProgramWithoutAnyLockIsRefusedUntilItLetsGo) {
  PlainHolder holder(pty.SlavePath());
  ASSERT_TRUE(holder.Holding());

  EXPECT_EQ(main.Upload().errorBox, "Port COM3 can't be open !");
  EXPECT_FALSE(main.Port);
  // A refused open must leave no lock file behind and must not set exclusive mode on the slave.
  EXPECT_FALSE(std::filesystem::exists(LockFile())) << "a refused open left a lock file";
  EXPECT_FALSE(pty.SlaveExclusive());

  holder.End();
  OpenCom3();
}

enum class Owner { kAlive, kEnded, kZombie };

// A process id that is alive for the object's lifetime, one that has ended,
// or one that has ended and is not yet reaped.
class OtherProcess {
 public:
  explicit OtherProcess(Owner owner) {
    pid_ = fork();
    if (pid_ == 0) {
      // An alive child waits in pause until it is killed; the other kinds exit at once.
      if (owner == Owner::kAlive) pause();
      _exit(0);
    }
    // An ended child is killed and reaped here, so its pid no longer names a live process.
    if (owner == Owner::kEnded) End();
    if (owner == Owner::kZombie) {
      siginfo_t info{};
      // WNOWAIT waits for the exit without reaping, so the pid stays a zombie.
      waitid(P_PID, pid_, &info, WEXITED | WNOWAIT);  // ended, left unreaped
    }
  }
  ~OtherProcess() {
    // running_ is still true for alive and zombie owners, so the destructor kills and reaps both.
    if (running_) End();
  }
  pid_t Pid() const { return pid_; }

 private:
  void End() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    running_ = false;
  }
  pid_t pid_ = -1;
  bool running_ = true;
};

std::string AsciiPid(int pid) {
  char text[16];
  // The width of ten right-aligns the pid, so 4321 becomes six spaces, "4321" and a newline:
  // eleven characters, which fit the buffer of 16.
  std::snprintf(text, sizeof text, "%10d\n", pid);
  return text;
}

// The lock content is the int's raw bytes in host order, sizeof(int) bytes long.
std::string BinaryPid(int pid) { return std::string(reinterpret_cast<const char*>(&pid), sizeof pid); }

struct LockCase {
  const char* name;
  Owner owner;
  bool binary;
  bool refused;
};

TEST_F(SerialPort, LiveLockFilesRefuseThePortAndStaleOnesAreTakenOver) {
  const LockCase cases[] = {
      {"live, ten ASCII digits", Owner::kAlive, false, true},
      {"live, binary int", Owner::kAlive, true, true},
      {"stale, ten ASCII digits", Owner::kEnded, false, false},
      {"stale, binary int", Owner::kEnded, true, false},
      {"stale, owner ended but not yet reaped", Owner::kZombie, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OtherProcess owner(c.owner);
    const std::string content = c.binary ? BinaryPid(owner.Pid()) : AsciiPid(owner.Pid());
    WriteFileText(LockFile(), content);

    if (c.refused) {
      EXPECT_EQ(main.Upload().errorBox, "Port COM3 can't be open !");
      EXPECT_EQ(ReadFileText(LockFile()), content) << "another program's lock was touched";
      EXPECT_FALSE(pty.SlaveExclusive());
    } else {
      OpenCom3();
      // A stale lock is taken over: the file is rewritten with this process's pid in the ASCII
      // form.
      EXPECT_EQ(ReadFileText(LockFile()), AsciiPid(getpid()));
      main.ClosePort();
    }
    // Removed so the next case starts without a lock file.
    std::filesystem::remove(LockFile());
  }
}

TEST_F(SerialPort, ALiveLockInAnyLockFolderRefusesThePort) {
  const TempDir second;
  LockDirectories() = {lockDir.Path().string(), second.Path().string()};
  OtherProcess owner(Owner::kAlive);
  // The lock goes only into the second folder, under the same file name, so any listed folder can
  // refuse the port.
  WriteFileText(second / std::filesystem::path(LockFile()).filename().string(), AsciiPid(owner.Pid()));
  EXPECT_EQ(main.Upload().errorBox, "Port COM3 can't be open !");
}

TEST_F(SerialPort, OurLockFileStandsWhileThePortIsHeldAndGoesWithIt) {
  const TempDir links;
  const std::string link = links / "by-id-adapter";
  std::filesystem::create_symlink(pty.SlavePath(), link);
  // The lock is named after the device itself, whatever name the map uses.
  const std::string paths[] = {pty.SlavePath(), link};
  for (const auto& path : paths) {
    SCOPED_TRACE(path);
    home.WriteDeviceMap("COM3 = " + path + "\n");
    OpenCom3();
    EXPECT_EQ(ReadFileText(LockFile()), AsciiPid(getpid()));
    main.ClosePort();
    // The lock file is removed when the port closes.
    EXPECT_FALSE(std::filesystem::exists(LockFile()));
  }
}

TEST_F(SerialPort, WithoutAWritableLockFolderThePortOpensAll) {
  // The only lock folder does not exist, so no lock file can be written; the port still opens and
  // holds exclusive mode.
  LockDirectories() = {lockDir / "missing"};
  OpenCom3();
  EXPECT_TRUE(pty.SlaveExclusive());
}

}  // namespace
