// zorvik-publish: makes the publisher's key pairs, makes and re-signs signed updates, and checks
// a published update the way the launcher will.
#include <cstdio>
#include <exception>
#include <map>
#include <string>

#include "cli.h"
#include "crypto.h"
#include "make.h"
#include "prune.h"
#include "status.h"
#include "verify.h"

namespace publish {

// The one help text for all commands: main prints it to standard output when asked for help and to
// standard error when the command is unknown, and Keygen adds it to its message about wrong
// arguments. The literals join into a single string. Defaults and names written out here, such as
// the target zorvik/win/live that kDefaultTarget holds, are plain text and have to be changed by
// hand together with the code.
const char kUsage[] =
    "usage:\n"
    "  zorvik-publish --help\n"
    "      Prints this text.\n"
    "  zorvik-publish keygen PRIVATE_KEY_FILE [--key-pass-file FILE | --key-pass-env VAR | --key-pass-terminal]\n"
    "      Makes an Ed25519 key pair. The private key goes to a new file readable by you only,\n"
    "      encrypted (AES-256) when a passphrase is given: from an owner-only file (first line),\n"
    "      an environment variable, or typed twice at the terminal; never on the command line;\n"
    "      the public key is printed as the launcher's build settings take it. Make two pairs:\n"
    "      the current key (ZORVIK_MANIFEST_KEY) signs every make and resign, so it stays on the\n"
    "      machine you publish from and never goes to the update server; the backup key\n"
    "      (ZORVIK_MANIFEST_BACKUP_KEY) stays offline, off that machine too, until it is needed.\n"
    "      If the current key is lost or stolen, sign with the backup key: `resign --key\n"
    "      backup.key --retire CURRENT_PUBLIC_KEY` makes launchers refuse the current key for good;\n"
    "      then ship launchers built with new keys.\n"
    "  zorvik-publish make --new DIR [--old DIR ...] --notes FILE --base-url URL --out DIR\n"
    "                      [--key PRIVATE_KEY_FILE [--key-pass-file FILE | --key-pass-env VAR]]\n"
    "                      [--archive NAME] [--level 0-9] [--chunk-size BYTES]\n"
    "                      [--sequence N] [--valid-days DAYS] [--target NAME] [--accept-lockout-risk]\n"
    "      Makes an update of a client build: the full package (NAME, default Zorvik-<new>.7z:\n"
    "      every file, non-solid, so that one item reads without the others), the build's file\n"
    "      list Zorvik-<new>.files.json (path, size, SHA-256 of every file; the version), for each\n"
    "      --old build a delta Zorvik-<old>-to-<new>.7z of the files new or changed since it, and\n"
    "      update.json (LatestVersion from --new/versionConfig.dat, the notes' lines as\n"
    "      UpdateContent, DownloadUrl = URL/NAME, Size, Sha256, Files = the list, Deltas = each\n"
    "      delta with its From version, Sequence (default: the current Unix time; it must rise\n"
    "      with every publication: one below the sequence --out/update.json holds now, or more\n"
    "      than a day ahead of now, is refused unless --accept-lockout-risk: players who saw\n"
    "      the higher one refuse the lower, and a far one holds back every later publication),\n"
    "      Expires (UTC, now + DAYS, default 30), Target (default\n"
    "      zorvik/win/live)) and, with --key, update.json.sig. DownloadUrl always names the full\n"
    "      package: launchers that hold another version, or none of the list, install all of it.\n"
    "      Everything is written to a staging folder beside --out and moved into --out only once\n"
    "      the signature verified. Upload them to the update server's /update/client/win/ and URL.\n"
    "      An --out that holds an earlier publication keeps its other files (earlier packages that\n"
    "      launchers may still fetch); the files of the names written are replaced, and it says so.\n"
    "      Every file is also cut into content-defined chunks (average BYTES, default 65536, a\n"
    "      power of two), each packed on its own (LZMA at --level, or stored where that does not\n"
    "      pay) into chunks/<sha256>.pack; a pack holds only chunks that no chunk list already in\n"
    "      --out places in a pack there, so the folder grows by the new chunks. Each file's chunk\n"
    "      list chunks/<sha256>.list is named in the file list; launchers that know chunks fetch\n"
    "      only the chunks they lack, by ranges on the packs. Upload chunks/ with the rest.\n"
    "  zorvik-publish resign --dir DIR --key PRIVATE_KEY_FILE [--key-pass-file FILE | --key-pass-env VAR]\n"
    "                        [--sequence N] [--valid-days DAYS] [--target NAME] [--retire PUBLIC_KEY]\n"
    "                        [--accept-lockout-risk]\n"
    "      Signs DIR/update.json again with a new expiry and the next sequence (the old one + 1 or\n"
    "      the current Unix time, whichever is higher), without a new build: re-sign before Expires,\n"
    "      or launchers treat the manifest as not fetched. It never lowers the sequence, and one\n"
    "      more than a day ahead of now needs --accept-lockout-risk. --retire (with the backup key)\n"
    "      retires the current key; launchers then take its sequence whatever they hold, so it\n"
    "      may be lower (the way back from a sequence pushed to the top).\n"
    "  zorvik-publish status --dir DIR [--warn-days N]\n"
    "      Prints DIR/update.json's sequence, expiry and days left, and the ZORVIK_MIN_SEQUENCE\n"
    "      for a launcher built now. Exits 3 when it expires within N days (default 7), has\n"
    "      expired or has no expiry: run it from a scheduled job and re-sign in time.\n"
    "  zorvik-publish verify --dir DIR --public-key KEY [--backup-key KEY] [--target NAME]\n"
    "                        [--seen-sequence N] [--retired-key KEY] [--over DIR] [--min-days N]\n"
    "                        [--old DIR ...]\n"
    "      Checks a published folder (update.json, update.json.sig, the archives, the file list)\n"
    "      as the launcher will, with its own manifest reader and rules: size, signature (current\n"
    "      or backup key), Sequence (not below N, the highest players may have seen; without\n"
    "      --seen-sequence, the one of --over DIR, the folder this publication replaces, whose\n"
    "      retired key counts as well), Expires (at least N days away, default 7),\n"
    "      Target, a retired key, Size, Sha256, version, URL; that the archives hold files only,\n"
    "      none under a name the launcher keeps for itself, the package's versionConfig.dat is\n"
    "      LatestVersion, the file list is the package item for item, and each delta holds listed\n"
    "      files only and, over the --old build of its From version, gives exactly the list.\n"
    "  zorvik-publish prune --dir DIR [--keep N]\n"
    "      Removes from DIR/chunks every chunk list and pack that no file list in DIR needs. With\n"
    "      --keep, only the N newest file lists (and always the one update.json names) count; the\n"
    "      older ones are removed first, with their full packages Zorvik-<version>.7z.\n"
    "  An encrypted private key's passphrase is read from --key-pass-file (owner-only, first line)\n"
    "  or the environment variable --key-pass-env names, never from a terminal.\n";

namespace {

// Runs keygen in three stages: settle where the passphrase comes from, fetch it, then let
// MakeKeyPair write the file. The private key file is touched only in the last stage, so a wrong
// option or a failed passphrase entry leaves nothing on disk.
int Keygen(int argc, char** argv) {
    // This has to come before ParseOptions, which would take the argument after the flag as its
    // value. Taking it out also moves the later arguments up: in "keygen --key-pass-terminal
    // my.key" the file becomes argv[2].
    const bool ask = TakeFlag(argc, argv, "--key-pass-terminal");
    std::map<std::string, std::string> o;
    std::string pub, error;
    // argc is tested first, so argv[2] exists when it is looked at. A leading dash there means an
    // option stands where the file belongs. Options start at index 3, after the file. error is
    // still empty when one of the first two tests fails, and that is how the message below is
    // chosen.
    if (argc < 3 || argv[2][0] == '-' || !ParseOptions(argc, argv, 3, {"--key-pass-file", "--key-pass-env"}, o, error))
        return Fail((error.empty() ? std::string("keygen takes the private key's file") : error) + "\n" + kUsage);
    KeySource source = KeySourceFrom(o);
    // Each term is 0 or 1, so the sum counts the sources named: the terminal flag together with
    // --key-pass-file gives 2 and is refused. A sum of 0 is allowed and makes an unencrypted key.
    if (ask + !source.pass_file.empty() + !source.pass_env.empty() > 1)
        return Fail("keygen takes one of --key-pass-file, --key-pass-env, --key-pass-terminal");
    std::string pass;
    // Tells whether a passphrase was supplied at all, which an empty pass could not show.
    // ReadPassphrase sets it through its have argument, the terminal branch sets it directly.
    bool encrypted = false;
    if (ask) {
        // Both entries are made before any key exists, so a mismatch only means running the
        // command again.
        if (!AskNewPassphrase(pass, error)) return Fail(error);
        encrypted = true;
    } else if (!ReadPassphrase(source, pass, encrypted, error)) {
        return Fail(error);
    }
    // The null pointer is what asks MakeKeyPair for a plain key. Passing &pass regardless would
    // turn every run without a passphrase into its error about an empty one.
    if (!MakeKeyPair(argv[2], pub, error, encrypted ? &pass : nullptr)) return Fail(error);
    // The explanation goes to standard error and the key alone to standard output, so "keygen
    // my.key > public.txt" puts just the base64 line into the file while the advice still shows on
    // the terminal.
    std::fprintf(stderr,
                 "private key written to %s (mode 600%s). The current key signs every make and resign: keep\n"
                 "it on the machine you publish from, never on the update server. A backup pair's private key\n"
                 "stays offline, off that machine too, until the current key must be retired.\n"
                 "public key (the launcher's build setting ZORVIK_MANIFEST_KEY, or ZORVIK_MANIFEST_BACKUP_KEY for\n"
                 "the backup pair):\n",
                 argv[2], encrypted ? ", encrypted with its passphrase" : "");
    std::printf("%s\n", pub.c_str());
    return 0;
}

}  // namespace
}  // namespace publish

// Picks the command by its first argument and returns that command's result as the exit code. Help
// gives 0, an unknown or missing command 2, and an exception that reaches this level 1 through
// Fail.
int main(int argc, char** argv) {
    using namespace publish;
    // Catching here ends the program with a message instead of an abort. It also guarantees that
    // the stack is unwound, so destructors run, among them that of a StagingFolder, which deletes
    // its temporary files.
    try {
        // With no argument cmd is the empty string, matches no command and ends at the usage text
        // below.
        const std::string cmd = argc > 1 ? argv[1] : "";
        const std::string first_option = argc > 2 ? argv[2] : "";
        // "make --help" is answered here, before Make sees its arguments. Only the argument
        // directly after the command is looked at; a --help further on goes to the command like
        // any other argument.
        if (cmd == "--help" || cmd == "-h" || cmd == "help" || first_option == "--help") {
            std::printf("%s", kUsage);
            return 0;
        }
        // Each command gets the full argument vector, with the program at 0 and the command at 1.
        // TakeFlag counts on that layout when it leaves the first two arguments alone.
        if (cmd == "keygen") return Keygen(argc, argv);
        if (cmd == "make") return Make(argc, argv);
        if (cmd == "resign") return Resign(argc, argv);
        if (cmd == "verify") return Verify(argc, argv);
        if (cmd == "prune") return Prune(argc, argv);
        if (cmd == "status") return Status(argc, argv);
        // Here the usage text is an error message, so it goes to standard error, and the exit code
        // 2 sets a mistyped command apart from the 1 that Fail returns.
        std::fprintf(stderr, "%s", kUsage);
        return 2;
    } catch (const std::exception& e) {
        // Fail adds the program's name and returns 1, so scripts see an exception the same way as
        // a failure that Keygen reports itself.
        return Fail(e.what());
    }
}
