#include "confine.hpp"

#include <seccomp.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>

#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace gl::render::host {

namespace {

bool limit(int resource, rlim_t value) {
    rlimit now{};
    if (::getrlimit(resource, &now) != 0) return false;
    if (now.rlim_max != RLIM_INFINITY && now.rlim_max < value) value = now.rlim_max;
    const rlimit lowered{value, value};
    return ::setrlimit(resource, &lowered) == 0;
}

} // namespace

std::string stayOnItsProcessors() {
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return "no_new_privs";
    scmp_filter_ctx ctx = seccomp_init(SCMP_ACT_ALLOW);
    if (!ctx) return "seccomp_init";
    int rc = seccomp_rule_add(ctx, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(sched_setaffinity), 0);
    if (rc == 0) rc = seccomp_load(ctx);
    seccomp_release(ctx);
    return rc == 0 ? std::string() : std::string("seccomp: ") + std::strerror(-rc);
}

std::string confine() {
    std::string failed;
    if (!limit(RLIMIT_CORE, 0)) failed += "RLIMIT_CORE; ";
    if (!limit(RLIMIT_NOFILE, kOpenFiles)) failed += "RLIMIT_NOFILE; ";
#if !defined(__SANITIZE_ADDRESS__) // AddressSanitizer's shadow memory needs the whole address space
    if (!limit(RLIMIT_AS, kAddressSpace)) failed += "RLIMIT_AS; ";
#endif
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return failed + "no_new_privs";

    // Everything not named here is allowed: the runtimes' own calls (memory, threads, futexes,
    // the channel's sendmsg and recvmsg, clocks) are many and change with their versions.
    scmp_filter_ctx ctx = seccomp_init(SCMP_ACT_ALLOW);
    if (!ctx) return failed + "seccomp_init";
    const uint32_t eperm = SCMP_ACT_ERRNO(EPERM);
    int rc = 0;
    auto rule = [&](uint32_t action, int syscall) {
        if (syscall < 0) return; // not on this architecture
        if (int r = seccomp_rule_add(ctx, action, syscall, 0); r != 0 && r != -EDOM) rc = r;
    };
    // No new sockets: the channel to the engine is the one it has.
    for (int nr : {SCMP_SYS(socket), SCMP_SYS(socketpair), SCMP_SYS(connect), SCMP_SYS(bind), SCMP_SYS(listen),
                   SCMP_SYS(accept), SCMP_SYS(accept4)})
        rule(eperm, nr);
    // No file opening and no change to any file: whatever V8, Dawn and Mesa open is open by now.
    for (int nr : {SCMP_SYS(open), SCMP_SYS(openat), SCMP_SYS(openat2), SCMP_SYS(creat), SCMP_SYS(open_by_handle_at),
                   SCMP_SYS(name_to_handle_at), SCMP_SYS(mknod), SCMP_SYS(mknodat), SCMP_SYS(unlink), SCMP_SYS(unlinkat),
                   SCMP_SYS(rename), SCMP_SYS(renameat), SCMP_SYS(renameat2), SCMP_SYS(mkdir), SCMP_SYS(mkdirat),
                   SCMP_SYS(rmdir), SCMP_SYS(link), SCMP_SYS(linkat), SCMP_SYS(symlink), SCMP_SYS(symlinkat),
                   SCMP_SYS(chmod), SCMP_SYS(fchmod), SCMP_SYS(fchmodat), SCMP_SYS(chown), SCMP_SYS(fchown),
                   SCMP_SYS(lchown), SCMP_SYS(fchownat), SCMP_SYS(truncate), SCMP_SYS(utimes), SCMP_SYS(utimensat),
                   SCMP_SYS(futimesat), SCMP_SYS(inotify_init), SCMP_SYS(inotify_init1), SCMP_SYS(fanotify_init)})
        rule(eperm, nr);
    // No new processes: threads only (glibc falls back from clone3 to clone, whose flags can be read).
    rule(eperm, SCMP_SYS(fork));
    rule(eperm, SCMP_SYS(vfork));
    rule(SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3));
    if (int r = seccomp_rule_add(ctx, eperm, SCMP_SYS(clone), 1, SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, 0)); r != 0)
        rc = r;
    rule(SCMP_ACT_KILL_PROCESS, SCMP_SYS(execve));
    rule(SCMP_ACT_KILL_PROCESS, SCMP_SYS(execveat));
    // No reach into other processes, and no signal but to itself.
    const auto self = static_cast<scmp_datum_t>(::getpid());
    if (int r = seccomp_rule_add(ctx, eperm, SCMP_SYS(kill), 1, SCMP_A0(SCMP_CMP_NE, self)); r != 0) rc = r;
    if (int r = seccomp_rule_add(ctx, eperm, SCMP_SYS(tgkill), 1, SCMP_A0(SCMP_CMP_NE, self)); r != 0) rc = r;
    for (int nr : {SCMP_SYS(ptrace), SCMP_SYS(process_vm_readv), SCMP_SYS(process_vm_writev), SCMP_SYS(pidfd_open),
                   SCMP_SYS(pidfd_getfd), SCMP_SYS(pidfd_send_signal), SCMP_SYS(kcmp), SCMP_SYS(setns),
                   SCMP_SYS(unshare), SCMP_SYS(mount), SCMP_SYS(umount2), SCMP_SYS(pivot_root), SCMP_SYS(chroot),
                   SCMP_SYS(bpf), SCMP_SYS(perf_event_open), SCMP_SYS(userfaultfd), SCMP_SYS(io_uring_setup),
                   SCMP_SYS(keyctl), SCMP_SYS(add_key), SCMP_SYS(request_key), SCMP_SYS(init_module),
                   SCMP_SYS(finit_module), SCMP_SYS(delete_module), SCMP_SYS(kexec_load), SCMP_SYS(reboot),
                   SCMP_SYS(swapon), SCMP_SYS(swapoff), SCMP_SYS(acct), SCMP_SYS(quotactl), SCMP_SYS(personality)})
        rule(eperm, nr);
    if (rc == 0) rc = seccomp_load(ctx);
    seccomp_release(ctx);
    if (rc != 0) failed += std::string("seccomp: ") + std::strerror(-rc);
    return failed;
}

} // namespace gl::render::host
