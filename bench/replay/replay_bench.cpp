/* ilm_replay_bench: the host's UsernameToken check with its replay cache at
 * the default settings, on a simulated clock.
 *
 * Tokens arrive at `--rate` per simulated second (default 1,000), each
 * signed with a fresh 16-byte nonce and a Created as far ahead as the window
 * allows, so that every nonce is held for the longest time: twice the
 * window and one second, as it is held through its expiry second. The first
 * such span fills the cache; in the second the cache is full of live nonces
 * and each new one takes the slot of one that has expired.
 * Tokens are made in batches outside the timed part; the timed part is
 * AccessControl::check alone (digest, window, replay cache, policy) on
 * `--threads` threads. Prints a Markdown section: tokens checked per second
 * while filling and while full, every refusal, the cache's table bytes and
 * the RSS the cache added. */
#include <getopt.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "access/access_control.h"
#include "access/base64.h"
#include "access/created_time.h"
#include "access/password_digest.h"

using namespace wsd;

namespace {

constexpr const char *kUser = "operator";
constexpr const char *kPassword = "bench-password";
constexpr const char *kAction = "ilm:GetLightStatus";
constexpr size_t kBatch = 20000;

struct Token {
  std::string nonce, digest, created;
};

long
rss_kib ()
{
  std::ifstream status ("/proc/self/status");
  std::string line;
  while (std::getline (status, line))
    if (line.rfind ("VmRSS:", 0) == 0)
      return std::atol (line.c_str () + 6);
  return -1;
}

// Token i of the run arrives at `start + i / rate` with Created `window`
// ahead of that.
std::vector<Token>
make_tokens (size_t count, uint64_t nonce_base, uint64_t first, time_t start, size_t rate,
             int window)
{
  std::vector<Token> tokens (count);
  for (size_t i = 0; i < count; ++i) {
    std::string created_text =
        format_created_time (start + static_cast<time_t> ((first + i) / rate) + window);
    // Unique without a random source in the loop: a counter in the nonce.
    std::string nonce (16, '\0');
    uint64_t serial = nonce_base + i;
    for (int b = 0; b < 8; ++b)
      nonce[b] = static_cast<char> (serial >> (8 * b));
    tokens[i] = { base64_encode (nonce), password_digest (nonce, created_text, kPassword),
                  created_text };
  }
  return tokens;
}

struct Phase {
  double seconds = 0;
  size_t checked = 0;
  size_t refused[16] = {};
};

// Checks `total` tokens arriving at `rate` a simulated second from `start`;
// `serial` keeps the nonces of every phase distinct.
Phase
run_phase (AccessControl &access, size_t total, size_t rate, time_t start, uint64_t &serial,
           int threads, int window)
{
  Phase phase;
  for (size_t done = 0; done < total;) {
    size_t count = std::min (kBatch, total - done);
    std::vector<Token> tokens = make_tokens (count, serial, done, start, rate, window);
    std::atomic<size_t> next { 0 };
    std::vector<std::vector<size_t>> refusals (threads, std::vector<size_t> (16));
    auto work = [&] (int t) {
      for (size_t i; (i = next.fetch_add (1)) < count;) {
        const Token &token = tokens[i];
        UsernameTokenFields fields;
        fields.username = kUser;
        fields.password = token.digest.c_str ();
        fields.password_type = kPasswordDigestType;
        fields.nonce = token.nonce.c_str ();
        fields.nonce_encoding = kBase64BinaryEncoding;
        fields.created = token.created.c_str ();
        // One simulated second per `rate` tokens, within the batch too.
        time_t at = start + static_cast<time_t> ((done + i) / rate);
        Verdict verdict = access.check (fields, kAction, at, false);
        if (verdict != Verdict::Allowed)
          ++refusals[t][static_cast<int> (verdict)];
      }
    };
    auto began = std::chrono::steady_clock::now ();
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t)
      pool.emplace_back (work, t);
    work (0);
    for (std::thread &thread : pool)
      thread.join ();
    phase.seconds += std::chrono::duration<double> (std::chrono::steady_clock::now () - began).count ();
    for (const std::vector<size_t> &counts : refusals)
      for (int v = 0; v < 16; ++v)
        phase.refused[v] += counts[v];
    phase.checked += count;
    done += count;
    serial += count;
  }
  return phase;
}

void
print_phase (const char *name, const Phase &phase)
{
  size_t refused = 0;
  std::string reasons;
  for (int v = 0; v < 16; ++v)
    if (phase.refused[v]) {
      refused += phase.refused[v];
      reasons += std::string (reasons.empty () ? "" : ", ") + verdict_text (static_cast<Verdict> (v)) +
                 " " + std::to_string (phase.refused[v]);
    }
  printf ("| %s | %zu | %.2f | %.0f | %zu%s%s%s |\n", name, phase.checked, phase.seconds,
          phase.checked / phase.seconds, refused, refused ? " (" : "", reasons.c_str (),
          refused ? ")" : "");
}

void
usage (const char *program)
{
  printf ("usage: %s [--rate N] [--threads N]\n"
          "  --rate N     tokens per simulated second (default 1000)\n"
          "  --threads N  threads checking tokens at once (default 1)\n",
          program);
}

}  // namespace

int
main (int argc, char **argv)
{
  size_t rate = 1000;
  int threads = 1;
  const option options[] = { { "rate", required_argument, nullptr, 'r' },
                             { "threads", required_argument, nullptr, 't' },
                             { "help", no_argument, nullptr, 'h' },
                             { nullptr, 0, nullptr, 0 } };
  for (int c; (c = getopt_long (argc, argv, "", options, nullptr)) != -1;) {
    if (c == 'r' && atol (optarg) > 0) {
      rate = static_cast<size_t> (atol (optarg));
    } else if (c == 't' && atoi (optarg) > 0 && atoi (optarg) <= 64) {
      threads = atoi (optarg);
    } else {
      usage (argv[0]);
      return c == 'h' ? 0 : 2;
    }
  }

  std::string error;
  std::optional<Credentials> credentials =
      Credentials::parse (std::string (kUser) + ":Operator:" + kPassword + "\n", "bench", error);
  if (!credentials) {
    fprintf (stderr, "ilm_replay_bench: %s\n", error.c_str ());
    return 1;
  }
  AccessPolicy policy = AccessPolicy::for_operations ({ "GetLightStatus" });
  AccessSettings settings;
  long rss_before = rss_kib ();
  AccessControl access (std::move (*credentials), std::move (policy), settings);
  // A user's table is made on its first token: made here, to be measured.
  access.nonces_of (kUser);
  long rss_made = rss_kib ();

  // Held through its expiry second: 2 * window + 1 seconds of tokens.
  size_t held = (2 * static_cast<size_t> (settings.window_seconds) + 1) * rate;
  time_t start = 1800000000;
  uint64_t serial = 0;
  Phase filling = run_phase (access, held, rate, start, serial, threads, settings.window_seconds);
  long rss_full = rss_kib ();
  Phase full = run_phase (access, held, rate, start + static_cast<time_t> (held / rate), serial,
                          threads, settings.window_seconds);

  const NonceCache &cache = *access.nonces_of (kUser);
  printf ("Window ±%d s, so a nonce is held up to %d s; replay cache capacity %zu (the default); "
          "%zu tokens per simulated second (%zu held at once), %d checking thread%s.\n\n",
          settings.window_seconds, 2 * settings.window_seconds + 1, cache.capacity (), rate, held,
          threads, threads == 1 ? "" : "s");
  printf ("| phase | tokens | seconds | tokens checked/s | refused |\n|---|---|---|---|---|\n");
  print_phase ("filling the cache", filling);
  print_phase ("holding a whole window of live nonces", full);
  printf ("\nCache table: %zu bytes (%.1f MiB, %.1f bytes per nonce of capacity); %zu entries "
          "at the end.\n",
          cache.table_bytes (), cache.table_bytes () / 1048576.0,
          static_cast<double> (cache.table_bytes ()) / cache.capacity (), cache.size ());
  printf ("RSS: +%ld KiB when the cache was made, +%ld KiB once it held %zu nonces "
          "(VmRSS of this process; the token batches add to it too).\n",
          rss_made - rss_before, rss_full - rss_before, held);
  return 0;
}
