/*
 * Starts programs that outlive this process and reaps them later through the GLib main loop.
 * SpawnDetached gives the child its own session, an empty signal mask, default handling for every
 * signal and /dev/null as input; ReapLater takes its pid.
 */
#include <tandrel/desktop/spawn.h>

#include <fcntl.h>
#include <glib.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

extern char** environ;

namespace tandrel::desktop {

pid_t SpawnDetached(const std::vector<std::string>& argv, bool searchPath) {
  if (argv.empty()) {
    errno = EINVAL;
    return -1;
  }
  std::vector<char*> args;
  // The pointers stay valid only while argv is alive.
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  posix_spawnattr_t attributes;
  posix_spawn_file_actions_t actions;
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_init(&actions);
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  // Signals ignored here would otherwise stay ignored in the child.
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

  pid_t pid = -1;
  int error = searchPath ? posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ)
                         : posix_spawn(&pid, args[0], &actions, &attributes, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // posix_spawn returns the error number without setting errno, so it is copied there for the
  // caller.
  if (error != 0) {
    errno = error;
    return -1;
  }
  return pid;
}

void ReapLater(pid_t pid) {
  if (pid <= 0) return;
  // GLib waits for the child when it exits, so it leaves no zombie.
  g_child_watch_add(
      pid, [](GPid child, gint, gpointer) { g_spawn_close_pid(child); }, nullptr);
}

bool ProgramInPath(const std::string& name) {
  gchar* found = g_find_program_in_path(name.c_str());
  bool there = found != nullptr;
  g_free(found);
  return there;
}

}  // namespace tandrel::desktop
