// A file system that loses what a power cut may lose.
//
//   powercut_fs BACKING LOG MOUNTPOINT [fuse options]
//
// Two states are kept of every file and folder: what a program sees (live) and what a disk
// would still hold after the power went (durable). A file's contents, size, mode and times become
// durable only when the file is flushed (fsync); a folder's names (new ones, renames, deletions)
// only when that folder is flushed (fsync on the folder). A new name made durable before its file
// was ever flushed is an empty file, as on a real disk. The durable state is loaded from BACKING
// at mount and written back to it at a cut and at unmount.
//
// Control: the file /.powercut at the mount's root (in no listing). Written, one command a write:
//   sync                     everything live becomes durable (as a clean shut-down)
//   cut WHEN OP N [TEXT]     arms a cut: WHEN is before or after, OP one of fsync (a file's
//                            flush), fsyncdir, flush (either), rename, unlink, rmdir, remove
//                            (either), create, mkdir, any; N counts the matching calls from the
//                            arming, TEXT (optional) must be part of the call's path (a rename's
//                            new path). Before: the call is not done. After: it is.
//   cut now                  cuts at once
//   revive                   the power is back: live := durable, every open handle is stale
//   capacity BYTES           a volume of that size (0: none): free space is told from what the
//                            live files hold (in blocks of 4096), and a write or a size change
//                            that would pass it fails with ENOSPC, as on a full disk
// At a cut the durable state is written to BACKING and every later call but the control's
// fails with EIO until revive. Read, the control file tells "live", "armed" or "cut SEQ OP PATH".
// LOG gets a line per changing call and per flush: "SEQ OP PATH [PATH2]".
#define FUSE_USE_VERSION 31
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <ftw.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

static const char kControl[] = "/.powercut";

typedef struct Node Node;
// The name belongs to the entry and is freed with it; the node is only pointed to, and the live
// and durable lists of several folders may point at the same one.
typedef struct {
    char* name;
    Node* node;
} Ent;
typedef struct {
    Ent* v;
    size_t n, cap;
} Ents;
typedef struct {
    unsigned char* data;
    size_t size, cap;
    mode_t mode;
    struct timespec atime, mtime, ctime;
} State;

// One file or folder in both its states: live and lents are what programs see, dur and dents what
// the disk holds. durable turns 1 when the node first reaches the disk, by its own flush or by its
// folder's, and stays 1. mark is scratch space for revive.
struct Node {
    unsigned long id;
    int dir;
    State live;
    Ents lents;
    int durable;
    State dur;
    Ents dents;
    int mark;
    Node* next;  // every node
};

static Node* g_root;
static Node* g_all;
// node_new increments before use, so the first node, the root, gets 2; 1 is the inode number
// pc_getattr reports for the control file.
static unsigned long g_next_id = 1;
static const char* g_backing;
static FILE* g_log;
static unsigned long g_seq;
static unsigned g_gen = 1;  // handles of an earlier generation are stale
static unsigned long long g_capacity;  // bytes; 0: no limit

// A cut command moves kLive to kArmed, the chosen call or "cut now" moves to kCut, and revive
// returns to kLive from any of them, which also drops an armed cut.
enum { kLive, kArmed, kCut } g_state = kLive;
static struct {
    int after;
    char op[16];
    long n, seen;
    char text[PATH_MAX];
} g_arm;
// Set by gate for an "after" cut and consumed by done in the same call; g_status carries the
// call's name and paths between the two.
static int g_cut_pending;
static char g_status[PATH_MAX * 2 + 64] = "live";

typedef struct {
    Node* node;
    unsigned gen;
    int control;
} Handle;
static Handle* g_handles;
static size_t g_nhandles;

// ---- plumbing -------------------------------------------------------------------------------

static void* xrealloc(void* p, size_t n) {
    void* q = realloc(p, n ? n : 1);
    if (!q) {
        perror("powercut_fs: out of memory");
        abort();
    }
    return q;
}

static void now(struct timespec* t) { clock_gettime(CLOCK_REALTIME, t); }

static void state_copy(State* to, const State* from) {
    unsigned char* keep = to->data;
    size_t cap = to->cap;
    *to = *from;
    // The assignment above also took over from's buffer pointer, so to gets its own buffer back.
    // Sharing one would let a later pc_write to the live state change the durable bytes too.
    to->data = keep;
    to->cap = cap;
    if (to->cap < from->size) {
        to->data = xrealloc(to->data, from->size);
        to->cap = from->size;
    }
    if (from->size) memcpy(to->data, from->data, from->size);
}

static void ents_copy(Ents* to, const Ents* from) {
    for (size_t i = 0; i < to->n; ++i) free(to->v[i].name);
    to->n = 0;
    if (to->cap < from->n) {
        to->v = xrealloc(to->v, from->n * sizeof(Ent));
        to->cap = from->n;
    }
    for (size_t i = 0; i < from->n; ++i) {
        to->v[i].name = strdup(from->v[i].name);
        to->v[i].node = from->v[i].node;
    }
    to->n = from->n;
}

static Ent* ents_find(Ents* e, const char* name) {
    for (size_t i = 0; i < e->n; ++i)
        if (strcmp(e->v[i].name, name) == 0) return &e->v[i];
    return NULL;
}

// There is no check for a duplicate name: callers must have looked it up or removed it first. The
// array may move, so an Ent pointer from ents_find must not be kept across this call.
static void ents_add(Ents* e, const char* name, Node* node) {
    if (e->n == e->cap) {
        e->cap = e->cap ? e->cap * 2 : 8;
        e->v = xrealloc(e->v, e->cap * sizeof(Ent));
    }
    e->v[e->n].name = strdup(name);
    e->v[e->n].node = node;
    e->n++;
}

// The last entry moves into the gap, so listings do not keep their order. Removing b from a, b, c,
// d leaves a, d, c.
static void ents_remove(Ents* e, const char* name) {
    Ent* x = ents_find(e, name);
    if (!x) return;
    free(x->name);
    *x = e->v[--e->n];
}

// The node starts with no name and no durable state. It joins g_all, which is how revive finds and
// frees nodes that no durable folder names; nothing else frees a node, so until then a removed
// file stays readable through an open handle.
static Node* node_new(int dir, mode_t mode) {
    Node* n = calloc(1, sizeof *n);
    if (!n) abort();
    n->id = ++g_next_id;
    n->dir = dir;
    n->live.mode = (dir ? S_IFDIR : S_IFREG) | (mode & 07777);
    now(&n->live.mtime);
    n->live.atime = n->live.ctime = n->live.mtime;
    n->next = g_all;
    g_all = n;
    return n;
}

static void log_line(const char* op, const char* a, const char* b) {
    ++g_seq;
    if (!g_log) return;
    fprintf(g_log, "%lu %s %s%s%s\n", g_seq, op, a ? a : "?", b ? " " : "", b ? b : "");
    fflush(g_log);
}

// The node at `path`, or NULL. With `parent`, the parent folder's node and the last name too.
static Node* lookup(const char* path, Node** parent, const char** last) {
    // For /a/b/c with all parts present the result is c, with b as parent. With c missing the
    // result is NULL but the parent is still b, which is what make needs; for / it is the root
    // with no parent.
    Node* cur = g_root;
    Node* up = NULL;
    const char* name = "";
    char part[NAME_MAX + 1];
    const char* p = path;
    while (*p == '/') ++p;
    while (*p) {
        const char* end = strchr(p, '/');
        size_t len = end ? (size_t)(end - p) : strlen(p);
        if (len > NAME_MAX) return NULL;
        memcpy(part, p, len);
        part[len] = 0;
        up = cur;
        name = p;
        if (!cur || !cur->dir) {
            cur = NULL;
        } else {
            Ent* e = ents_find(&cur->lents, part);
            cur = e ? e->node : NULL;
        }
        p += len;
        while (*p == '/') ++p;
        // A name missing before the last one clears the parent as well, so callers answer ENOENT
        // and do not create anything in the wrong folder.
        if (*p && !cur) {
            up = NULL;
            break;
        }
    }
    if (parent) *parent = up;
    if (last) *last = name;
    return cur;
}

static const char* base_name(const char* path) {
    const char* s = strrchr(path, '/');
    return s ? s + 1 : path;
}

// ---- durable state on the backing folder ----------------------------------------------------

static int rm_entry(const char* p, const struct stat* st, int flag, struct FTW* ftw) {
    (void)st;
    (void)flag;
    if (ftw->level == 0) return 0;
    return remove(p);
}

// Only durable names are followed, so a flushed file whose folder was not flushed is not written.
// A node that two folders durably name is written once under each.
static void write_tree(Node* dir, const char* at) {
    for (size_t i = 0; i < dir->dents.n; ++i) {
        Node* n = dir->dents.v[i].node;
        char p[PATH_MAX];
        snprintf(p, sizeof p, "%s/%s", at, dir->dents.v[i].name);
        if (n->dir) {
            mkdir(p, 0755);
            write_tree(n, p);
        } else {
            FILE* f = fopen(p, "wb");
            if (f) {
                if (n->dur.size) fwrite(n->dur.data, 1, n->dur.size, f);
                fclose(f);
            }
        }
        // Mode and times come last, after a folder's contents: a folder without write permission
        // could not be filled, and writing would move the times on.
        chmod(p, n->dur.mode & 07777);
        struct timespec t[2] = {n->dur.atime, n->dur.mtime};
        utimensat(AT_FDCWD, p, t, 0);
    }
}

static void save_durable(void) {
    // FTW_DEPTH visits contents before their folder, so remove finds folders empty; FTW_PHYS keeps
    // the walk from following symbolic links out of BACKING.
    nftw(g_backing, rm_entry, 16, FTW_DEPTH | FTW_PHYS);
    write_tree(g_root, g_backing);
}

static void load_tree(Node* dir, const char* at) {
    DIR* d = opendir(at);
    if (!d) return;
    struct dirent* e;
    while ((e = readdir(d))) {
        if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
        char p[PATH_MAX];
        snprintf(p, sizeof p, "%s/%s", at, e->d_name);
        struct stat st;
        // Symbolic links and special files are not loaded, and save_durable empties BACKING before
        // it writes, so they are gone from it after the first save.
        if (lstat(p, &st) || !(S_ISDIR(st.st_mode) || S_ISREG(st.st_mode))) continue;
        Node* n = node_new(S_ISDIR(st.st_mode), st.st_mode);
        n->live.atime = st.st_atim;
        n->live.mtime = st.st_mtim;
        n->live.ctime = st.st_ctim;
        if (n->dir) {
            load_tree(n, p);
        } else if (st.st_size > 0) {
            FILE* f = fopen(p, "rb");
            n->live.data = xrealloc(NULL, (size_t)st.st_size);
            n->live.cap = n->live.size = f ? fread(n->live.data, 1, (size_t)st.st_size, f) : 0;
            if (f) fclose(f);
        }
        ents_add(&dir->lents, e->d_name, n);
    }
    closedir(d);
}

// Everything reachable by live names becomes durable.
static void sync_all(Node* n) {
    state_copy(&n->dur, &n->live);
    n->durable = 1;
    if (!n->dir) return;
    ents_copy(&n->dents, &n->lents);
    for (size_t i = 0; i < n->lents.n; ++i) sync_all(n->lents.v[i].node);
}

static void mark_durable(Node* n) {
    // A node can be reached twice, for example when a rename between folders was followed by a
    // flush of the new folder alone, so that both still name it.
    if (n->mark) return;
    n->mark = 1;
    if (n->dir)
        for (size_t i = 0; i < n->dents.n; ++i) mark_durable(n->dents.v[i].node);
}

// The power is back: what a program sees is what the disk held; nodes no durable name reaches go.
static void revive(void) {
    for (Node* n = g_all; n; n = n->next) n->mark = 0;
    mark_durable(g_root);
    Node** link = &g_all;
    while (*link) {
        Node* n = *link;
        if (n->mark) {
            state_copy(&n->live, &n->dur);
            if (n->dir) ents_copy(&n->lents, &n->dents);
            link = &n->next;
            continue;
        }
        *link = n->next;
        free(n->live.data);
        free(n->dur.data);
        for (size_t i = 0; i < n->lents.n; ++i) free(n->lents.v[i].name);
        for (size_t i = 0; i < n->dents.n; ++i) free(n->dents.v[i].name);
        free(n->lents.v);
        free(n->dents.v);
        free(n);
    }
    // Open handles may point at nodes just freed. The new generation makes target reject them
    // before it touches the node.
    ++g_gen;
    g_state = kLive;
    strcpy(g_status, "live");
    log_line("revive", "/", NULL);
}

static void cut(const char* op, const char* a, const char* b) {
    save_durable();
    g_state = kCut;
    snprintf(g_status, sizeof g_status, "cut %lu %s %s%s%s", g_seq, op, a ? a : "?", b ? " " : "", b ? b : "");
    log_line("cut", a, b);
}

// Called first by every call that changes or flushes: -EIO once the power is gone; arms the
// cut when this call is the chosen one.
static int gate(const char* op, const char* a, const char* b) {
    if (g_state == kCut) return -EIO;
    // Logged before the match, so a call that a "before" cut prevents still has its line.
    log_line(op, a, b);
    if (g_state != kArmed) return 0;
    const char* o = g_arm.op;
    // "any" covers just the calls that come through gate: create, mkdir, unlink, rmdir, rename,
    // fsync and fsyncdir. Writes, size changes, modes and times are neither counted nor logged.
    int match = !strcmp(o, "any") || !strcmp(o, op) ||
                (!strcmp(o, "flush") && (!strcmp(op, "fsync") || !strcmp(op, "fsyncdir"))) ||
                (!strcmp(o, "remove") && (!strcmp(op, "unlink") || !strcmp(op, "rmdir")));
    if (match && g_arm.text[0]) {
        const char* named = !strcmp(op, "rename") ? b : a;
        match = named && strstr(named, g_arm.text);
    }
    if (!match || ++g_arm.seen != g_arm.n) return 0;
    if (!g_arm.after) {
        cut(op, a, b);
        return -EIO;
    }
    // The call has not been applied yet, so saving the durable state now would miss it; done makes
    // the cut once the caller has changed the nodes.
    g_cut_pending = 1;
    snprintf(g_status, sizeof g_status, "%s|%s|%s", op, a ? a : "", b ? b : "");
    return 0;
}

// A caller that got 0 from gate must return through here, or an "after" cut would stay pending and
// fall on a later call.
static int done(int result) {
    if (g_cut_pending) {
        g_cut_pending = 0;
        char op[32] = "", a[PATH_MAX] = "", b[PATH_MAX] = "";
        sscanf(g_status, "%31[^|]|%4095[^|]|%4095[^|]", op, a, b);
        cut(op, a, b[0] ? b : NULL);
    }
    return result;
}

static int dead(void) { return g_state == kCut; }

static void control(const char* text) {
    char cmd[PATH_MAX + 64];
    snprintf(cmd, sizeof cmd, "%s", text);
    cmd[strcspn(cmd, "\r\n")] = 0;
    char w[16] = "", op[16] = "", t[PATH_MAX] = "";
    long n = 0;
    if (!strcmp(cmd, "sync")) {
        // The live state still holds what the cut lost, so sync must not copy it over the durable
        // one.
        if (g_state != kCut) sync_all(g_root);
        log_line("sync", "/", NULL);
    } else if (!strcmp(cmd, "revive")) {
        revive();
    } else if (!strncmp(cmd, "capacity ", 9)) {
        g_capacity = strtoull(cmd + 9, NULL, 10);
    } else if (!strcmp(cmd, "cut now")) {
        if (g_state != kCut) cut("now", "/", NULL);
    } else if (sscanf(cmd, "cut %15s %15s %ld %4095s", w, op, &n, t) >= 3 && n > 0 && g_state != kCut) {
        // Anything but "after" counts as "before". TEXT ends at the first blank, and a new arming
        // replaces the old one and counts from 0.
        g_arm.after = !strcmp(w, "after");
        snprintf(g_arm.op, sizeof g_arm.op, "%s", op);
        snprintf(g_arm.text, sizeof g_arm.text, "%s", t);
        g_arm.n = n;
        g_arm.seen = 0;
        g_state = kArmed;
        snprintf(g_status, sizeof g_status, "armed");
    }
}

// ---- handles --------------------------------------------------------------------------------

static uint64_t handle_new(Node* node, int ctl) {
    // A slot with neither a node nor the control flag is free and is reused. The number returned
    // is the index plus one, so that 0 means no handle.
    for (size_t i = 0; i < g_nhandles; ++i)
        if (!g_handles[i].node && !g_handles[i].control) {
            g_handles[i] = (Handle){node, g_gen, ctl};
            return i + 1;
        }
    g_handles = xrealloc(g_handles, (g_nhandles + 1) * sizeof(Handle));
    g_handles[g_nhandles] = (Handle){node, g_gen, ctl};
    return ++g_nhandles;
}

static Handle* handle_of(struct fuse_file_info* fi) {
    if (!fi || !fi->fh || fi->fh > g_nhandles) return NULL;
    return &g_handles[fi->fh - 1];
}

// The node an open handle or a path names; NULL (with *err) when stale, dead or missing.
static Node* target(const char* path, struct fuse_file_info* fi, int* err) {
    *err = -EIO;
    if (dead()) return NULL;
    Handle* h = handle_of(fi);
    // A handle wins over the path, so a file that was renamed or unlinked while open is still
    // found. A stale one gives the EIO set above.
    if (h) return h->gen == g_gen ? h->node : NULL;
    *err = -ENOENT;
    return path ? lookup(path, NULL, NULL) : NULL;
}

static int is_control(const char* path, struct fuse_file_info* fi) {
    Handle* h = handle_of(fi);
    // The control flag is tested without the generation, so a control handle opened before a cut
    // still works for revive and after it.
    if (h) return h->control;
    return path && !strcmp(path, kControl);
}

// ---- operations -----------------------------------------------------------------------------

static void* pc_init(struct fuse_conn_info* conn, struct fuse_config* cfg) {
    // Write-back caching would let the kernel hold written data and send it later; without it
    // writes reach pc_write as the program makes them.
    conn->want &= ~FUSE_CAP_WRITEBACK_CACHE;
    cfg->use_ino = 1;
    // Without this libfuse would turn the unlink of an open file into a rename to a hidden name,
    // which gate would count and log as a rename.
    cfg->hard_remove = 1;
    cfg->nullpath_ok = 0;
    // With no caching of names and attributes the kernel asks again each time; a revive changes
    // both without the kernel being told.
    cfg->entry_timeout = cfg->attr_timeout = cfg->negative_timeout = 0;
    cfg->kernel_cache = 0;
    cfg->direct_io = 0;
    return NULL;
}

static void pc_destroy(void* data) {
    (void)data;
    // An orderly unmount is a clean shut-down. After a cut BACKING already holds the durable
    // state, and syncing would bring back what was lost.
    if (g_state != kCut) {
        sync_all(g_root);
        save_durable();
    }
}

static int pc_getattr(const char* path, struct stat* st, struct fuse_file_info* fi) {
    memset(st, 0, sizeof *st);
    if (is_control(path, fi)) {
        st->st_mode = S_IFREG | 0666;
        st->st_size = (off_t)strlen(g_status);
        st->st_nlink = 1;
        st->st_ino = 1;
        return 0;
    }
    int err;
    Node* n = target(path, fi, &err);
    if (!n) return err;
    st->st_ino = n->id;
    st->st_mode = n->live.mode;
    st->st_nlink = n->dir ? 2 : 1;
    st->st_size = (off_t)(n->dir ? 4096 : n->live.size);
    st->st_blksize = 4096;
    st->st_blocks = (blkcnt_t)((n->live.size + 511) / 512);
    st->st_atim = n->live.atime;
    st->st_mtim = n->live.mtime;
    st->st_ctim = n->live.ctime;
    st->st_uid = getuid();
    st->st_gid = getgid();
    return 0;
}

static int pc_opendir(const char* path, struct fuse_file_info* fi) {
    int err;
    Node* n = target(path, NULL, &err);
    if (!n) return err;
    if (!n->dir) return -ENOTDIR;
    fi->fh = handle_new(n, 0);
    return 0;
}

static int pc_releasedir(const char* path, struct fuse_file_info* fi) {
    (void)path;
    Handle* h = handle_of(fi);
    if (h) *h = (Handle){NULL, 0, 0};
    return 0;
}

static int pc_readdir(const char* path, void* buf, fuse_fill_dir_t fill, off_t off, struct fuse_file_info* fi,
                      enum fuse_readdir_flags flags) {
    (void)off;
    (void)flags;
    int err;
    Node* n = target(path, fi, &err);
    if (!n) return err;
    if (!n->dir) return -ENOTDIR;
    fill(buf, ".", NULL, 0, 0);
    fill(buf, "..", NULL, 0, 0);
    for (size_t i = 0; i < n->lents.n; ++i) fill(buf, n->lents.v[i].name, NULL, 0, 0);
    return 0;
}

static int make(const char* path, mode_t mode, int dir, Node** made) {
    Node* parent;
    const char* name;
    if (lookup(path, &parent, &name)) return -EEXIST;
    if (!parent) return -ENOENT;
    if (!parent->dir) return -ENOTDIR;
    // The checks come first so that a call bound to fail is neither counted towards a cut nor
    // logged.
    int g = gate(dir ? "mkdir" : "create", path, NULL);
    if (g) return g;
    Node* n = node_new(dir, mode);
    ents_add(&parent->lents, base_name(path), n);
    now(&parent->live.mtime);
    parent->live.ctime = parent->live.mtime;
    *made = n;
    return done(0);
}

static int pc_mkdir(const char* path, mode_t mode) {
    if (dead()) return -EIO;
    Node* n;
    return make(path, mode, 1, &n);
}

static int pc_create(const char* path, mode_t mode, struct fuse_file_info* fi) {
    // Tested before dead, so the control file can be opened after a cut to send revive.
    if (is_control(path, NULL)) {
        fi->fh = handle_new(NULL, 1);
        return 0;
    }
    if (dead()) return -EIO;
    Node* n;
    int r = make(path, mode, 0, &n);
    if (r == 0) fi->fh = handle_new(n, 0);
    return r;
}

static unsigned long long blocks_of(size_t size) { return (size + 4095) / 4096; }

// Blocks the live files below n hold.
static unsigned long long live_blocks(const Node* n) {
    // A folder counts for nothing by itself, and a file without a live name is not counted even
    // while it is open.
    if (!n->dir) return blocks_of(n->live.size);
    unsigned long long b = 0;
    for (size_t i = 0; i < n->lents.n; ++i) b += live_blocks(n->lents.v[i].node);
    return b;
}

// 0, or -ENOSPC when n growing to `size` bytes would pass the capacity.
static int room_for(const Node* n, size_t size) {
    if (!g_capacity || size <= n->live.size) return 0;
    // With a capacity of 8192 and one file of 100 bytes, growing it to 8000 takes 2 - 1 = 1 more
    // block, and 1 + 1 is not above 2. Growing it to 8193 takes 2 more, and 3 is above 2, so
    // ENOSPC.
    const unsigned long long grow = blocks_of(size) - blocks_of(n->live.size);
    return live_blocks(g_root) + grow > g_capacity / 4096 ? -ENOSPC : 0;
}

static int set_size(Node* n, off_t size) {
    if (n->dir) return -EISDIR;
    if (size < 0) return -EINVAL;
    size_t s = (size_t)size;
    int full = room_for(n, s);
    if (full) return full;
    if (s > n->live.cap) {
        n->live.data = xrealloc(n->live.data, s);
        n->live.cap = s;
    }
    // A shrink leaves old bytes in the buffer: a file cut from 10 bytes to 4 and then grown to 8
    // must read zeros at 4 to 7.
    if (s > n->live.size) memset(n->live.data + n->live.size, 0, s - n->live.size);
    n->live.size = s;
    now(&n->live.mtime);
    n->live.ctime = n->live.mtime;
    return 0;
}

static int pc_open(const char* path, struct fuse_file_info* fi) {
    if (is_control(path, NULL)) {
        fi->fh = handle_new(NULL, 1);
        fi->direct_io = 1;
        return 0;
    }
    int err;
    Node* n = target(path, NULL, &err);
    if (!n) return err;
    if (n->dir) return -EISDIR;
    // This drops the live contents only; a cut before the next fsync brings the old durable bytes
    // back. It cannot fail, since size 0 needs no room and folders were turned away above.
    if (fi->flags & O_TRUNC) set_size(n, 0);
    fi->fh = handle_new(n, 0);
    return 0;
}

static int pc_release(const char* path, struct fuse_file_info* fi) {
    (void)path;
    Handle* h = handle_of(fi);
    if (h) *h = (Handle){NULL, 0, 0};
    return 0;
}

static int pc_read(const char* path, char* buf, size_t size, off_t off, struct fuse_file_info* fi) {
    if (is_control(path, fi)) {
        size_t len = strlen(g_status);
        if ((size_t)off >= len) return 0;
        if (size > len - (size_t)off) size = len - (size_t)off;
        memcpy(buf, g_status + off, size);
        return (int)size;
    }
    int err;
    Node* n = target(path, fi, &err);
    if (!n) return err;
    if ((size_t)off >= n->live.size) return 0;
    if (size > n->live.size - (size_t)off) size = n->live.size - (size_t)off;
    memcpy(buf, n->live.data + off, size);
    return (int)size;
}

static int pc_write(const char* path, const char* buf, size_t size, off_t off, struct fuse_file_info* fi) {
    if (is_control(path, fi)) {
        char text[PATH_MAX + 64];
        size_t len = size < sizeof text - 1 ? size : sizeof text - 1;
        memcpy(text, buf, len);
        text[len] = 0;
        control(text);
        return (int)size;
    }
    int err;
    Node* n = target(path, fi, &err);
    if (!n) return err;
    if (n->dir) return -EISDIR;
    size_t end = (size_t)off + size;
    int full = room_for(n, end);
    if (full) return full;
    if (end > n->live.cap) {
        size_t cap = n->live.cap ? n->live.cap : 4096;
        while (cap < end) cap *= 2;
        n->live.data = xrealloc(n->live.data, cap);
        n->live.cap = cap;
    }
    // A write past the end leaves a gap that must read as zeros, whatever an earlier shrink left
    // there.
    if ((size_t)off > n->live.size) memset(n->live.data + n->live.size, 0, (size_t)off - n->live.size);
    memcpy(n->live.data + off, buf, size);
    if (end > n->live.size) n->live.size = end;
    now(&n->live.mtime);
    n->live.ctime = n->live.mtime;
    return (int)size;
}

static int pc_truncate(const char* path, off_t size, struct fuse_file_info* fi) {
    if (is_control(path, fi)) return 0;
    int err;
    Node* n = target(path, fi, &err);
    if (!n) return err;
    return set_size(n, size);
}

static int pc_unlink(const char* path) {
    if (dead()) return -EIO;
    Node* parent;
    const char* name;
    Node* n = lookup(path, &parent, &name);
    if (!n) return -ENOENT;
    if (n->dir) return -EISDIR;
    int g = gate("unlink", path, NULL);
    if (g) return g;
    // The node stays allocated, and the durable list may still name it, so the file comes back
    // after a cut unless the folder is flushed.
    ents_remove(&parent->lents, base_name(path));
    now(&parent->live.mtime);
    return done(0);
}

static int pc_rmdir(const char* path) {
    if (dead()) return -EIO;
    Node* parent;
    const char* name;
    Node* n = lookup(path, &parent, &name);
    if (!n) return -ENOENT;
    if (!n->dir) return -ENOTDIR;
    if (n->lents.n) return -ENOTEMPTY;
    if (!parent) return -EBUSY;
    int g = gate("rmdir", path, NULL);
    if (g) return g;
    ents_remove(&parent->lents, base_name(path));
    now(&parent->live.mtime);
    return done(0);
}

// Searches the live tree below dir for n. pc_rename uses it to refuse moving /a to /a/b/c, where
// the new parent b lies inside a; the move would leave a loop that no path from the root reaches.
static int inside(Node* dir, Node* n) {
    if (dir == n) return 1;
    if (!dir->dir) return 0;
    for (size_t i = 0; i < dir->lents.n; ++i)
        if (inside(dir->lents.v[i].node, n)) return 1;
    return 0;
}

static int pc_rename(const char* from, const char* to, unsigned int flags) {
    if (dead()) return -EIO;
    if (flags & ~RENAME_NOREPLACE) return -EINVAL;
    Node *fp, *tp;
    const char *fname, *tname;
    Node* n = lookup(from, &fp, &fname);
    if (!n || !fp) return -ENOENT;
    Node* old = lookup(to, &tp, &tname);
    if (!tp) return -ENOENT;
    if (!tp->dir) return -ENOTDIR;
    if (old == n) return 0;
    if (old) {
        if (flags & RENAME_NOREPLACE) return -EEXIST;
        if (old->dir && !n->dir) return -EISDIR;
        if (!old->dir && n->dir) return -ENOTDIR;
        if (old->dir && old->lents.n) return -ENOTEMPTY;
    }
    if (n->dir && inside(n, tp)) return -EINVAL;
    int g = gate("rename", from, to);
    if (g) return g;
    // The old target goes first, since ents_add would otherwise leave two entries of the same
    // name.
    if (old) ents_remove(&tp->lents, base_name(to));
    ents_remove(&fp->lents, base_name(from));
    // Both live lists change here, but the durable ones wait for a flush. For a name that was
    // durable before, flushing just the new folder leaves both names after a cut, and flushing
    // just the old one leaves neither.
    ents_add(&tp->lents, base_name(to), n);
    now(&fp->live.mtime);
    tp->live.mtime = fp->live.mtime;
    n->live.ctime = fp->live.mtime;
    return done(0);
}

static int pc_chmod(const char* path, mode_t mode, struct fuse_file_info* fi) {
    int err;
    Node* n = target(path, fi, &err);
    if (!n) return err;
    n->live.mode = (n->live.mode & S_IFMT) | (mode & 07777);
    now(&n->live.ctime);
    return 0;
}

static int pc_chown(const char* path, uid_t uid, gid_t gid, struct fuse_file_info* fi) {
    (void)uid;
    (void)gid;
    int err;
    return target(path, fi, &err) ? 0 : err;
}

static void set_time(struct timespec* to, const struct timespec* from) {
    if (from->tv_nsec == UTIME_OMIT) return;
    if (from->tv_nsec == UTIME_NOW)
        now(to);
    else
        *to = *from;
}

static int pc_utimens(const char* path, const struct timespec tv[2], struct fuse_file_info* fi) {
    if (is_control(path, fi)) return 0;
    int err;
    Node* n = target(path, fi, &err);
    if (!n) return err;
    if (!tv) {
        now(&n->live.atime);
        n->live.mtime = n->live.atime;
    } else {
        set_time(&n->live.atime, &tv[0]);
        set_time(&n->live.mtime, &tv[1]);
    }
    now(&n->live.ctime);
    return 0;
}

static int pc_fsync(const char* path, int datasync, struct fuse_file_info* fi) {
    (void)datasync;
    if (is_control(path, fi)) return 0;
    int err;
    Node* n = target(path, fi, &err);
    if (!n) return err;
    int g = gate("fsync", path, NULL);
    if (g) return g;
    // The contents are durable now but the name is not: a new file whose folder was not flushed is
    // still lost at a cut.
    state_copy(&n->dur, &n->live);
    n->durable = 1;
    return done(0);
}

static int pc_fsyncdir(const char* path, int datasync, struct fuse_file_info* fi) {
    (void)datasync;
    int err;
    Node* n = target(path, fi, &err);
    if (!n) return err;
    int g = gate("fsyncdir", path ? path : "?", NULL);
    if (g) return g;
    state_copy(&n->dur, &n->live);
    n->durable = 1;
    ents_copy(&n->dents, &n->lents);
    // A name that reaches the disk before its file was flushed names an empty file (or folder).
    for (size_t i = 0; i < n->lents.n; ++i) {
        Node* c = n->lents.v[i].node;
        // A node that reached the disk before keeps its durable contents and mode; flushing a
        // folder publishes names, not file data.
        if (c->durable) continue;
        c->durable = 1;
        c->dur.mode = c->live.mode;
        c->dur.atime = c->live.atime;
        c->dur.mtime = c->live.mtime;
        c->dur.ctime = c->live.ctime;
        // A new folder's dents are still empty here, so after a cut it comes back without the
        // files made in it, even if those were flushed themselves.
        c->dur.size = 0;
    }
    return done(0);
}

static int pc_statfs(const char* path, struct statvfs* st) {
    (void)path;
    memset(st, 0, sizeof *st);
    st->f_bsize = st->f_frsize = 4096;
    st->f_blocks = 1u << 24;
    st->f_bfree = st->f_bavail = 1u << 23;
    if (g_capacity) {
        const unsigned long long used = live_blocks(g_root);
        st->f_blocks = g_capacity / 4096;
        // The capacity may be set below what the files already hold; the test keeps the unsigned
        // subtraction from wrapping to a huge free space.
        st->f_bfree = st->f_bavail = used < st->f_blocks ? st->f_blocks - used : 0;
    }
    st->f_files = 1u << 20;
    st->f_ffree = 1u << 19;
    st->f_namemax = 255;
    return 0;
}

static int pc_flush(const char* path, struct fuse_file_info* fi) {
    (void)path;
    (void)fi;
    // This call comes at close, which makes nothing durable; that takes an fsync.
    return 0;
}

static int pc_refuse_link(const char* a, const char* b) {
    (void)a;
    (void)b;
    return -EPERM;
}

static const struct fuse_operations kOps = {
    .init = pc_init,
    .destroy = pc_destroy,
    .getattr = pc_getattr,
    .opendir = pc_opendir,
    .readdir = pc_readdir,
    .releasedir = pc_releasedir,
    .mkdir = pc_mkdir,
    .create = pc_create,
    .open = pc_open,
    .release = pc_release,
    .read = pc_read,
    .write = pc_write,
    .truncate = pc_truncate,
    .unlink = pc_unlink,
    .rmdir = pc_rmdir,
    .rename = pc_rename,
    .chmod = pc_chmod,
    .chown = pc_chown,
    .utimens = pc_utimens,
    .fsync = pc_fsync,
    .fsyncdir = pc_fsyncdir,
    .statfs = pc_statfs,
    .flush = pc_flush,
    .symlink = pc_refuse_link,
    .link = pc_refuse_link,
};

int main(int argc, char** argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: %s BACKING LOG MOUNTPOINT [fuse options]\n", argv[0]);
        return 2;
    }
    g_backing = argv[1];
    g_log = fopen(argv[2], "a");
    g_root = node_new(1, 0755);
    load_tree(g_root, g_backing);
    // What BACKING held at the start is durable from the start; without this a cut before the
    // first flush would empty it.
    sync_all(g_root);
    // The copied arguments start at index 2, so the program name takes LOG's place, in front of
    // MOUNTPOINT, as fuse_main expects it.
    argv[2] = argv[0];
    // Single-threaded: the calls of one mount are applied one at a time, in the order they came.
    char* args[64];
    int n = 0;
    // Stopping at 60 leaves room in the 64 slots for "-s" and the closing NULL.
    for (int i = 2; i < argc && n < 60; ++i) args[n++] = argv[i];
    args[n++] = "-s";
    args[n] = NULL;
    return fuse_main(n, args, &kOps, NULL);
}
