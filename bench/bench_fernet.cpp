// Fernet throughput next to the serial OpenSSL ceiling of the same steps, measured in the same run.
//
// The ceiling runs the three steps one after another over whole buffers: AES-128-CBC, HMAC-SHA256
// and Base64 (EVP_EncodeBlock / EVP_DecodeBlock). Fernet must land within 10 % of it.
//
// "steady" runs reuse memory the process has already touched; "first_run" hands every large
// buffer back to the system before each iteration (malloc_trim), so that the run pays for the
// first touch of fresh pages, as the one encryption at close does.
// KELVORA_BENCH_SMOKE=1: 1 MiB, one short round each.
#include "security/Fernet.h"

#include "BenchSmoke.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QRandomGenerator>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <malloc.h>

#include <map>

using namespace kelvora;

namespace {

constexpr qsizetype kMiB = 1 << 20;

const QByteArray kKey(32, '\x5a');

// One input per size, built once, so every benchmark reads memory already touched.
const QByteArray& plain_of(qsizetype size) {
    static std::map<qsizetype, QByteArray> cache;
    auto [it, inserted] = cache.try_emplace(size);
    if (inserted) {
        it->second = QByteArray(size, Qt::Uninitialized);
        auto* words = reinterpret_cast<quint32*>(it->second.data());
        QRandomGenerator gen(42);
        gen.fillRange(words, size_t(size) / sizeof(quint32));
    }
    return it->second;
}

const QByteArray& token_of(qsizetype size) {
    static std::map<qsizetype, QByteArray> cache;
    auto [it, inserted] = cache.try_emplace(size);
    if (inserted) it->second = Fernet(kKey).encrypt(plain_of(size));
    return it->second;
}

void fresh_memory(benchmark::State& state, bool first_run) {
    if (!first_run) return;
    state.PauseTiming();
    malloc_trim(0);
    state.ResumeTiming();
}

void BM_FernetEncrypt(benchmark::State& state, bool first_run) {
    const qsizetype size = state.range(0) * kMiB;
    const QByteArray& plain = plain_of(size);
    const Fernet fernet(kKey);
    for (auto _ : state) {
        fresh_memory(state, first_run);
        QByteArray token = fernet.encrypt(plain);
        benchmark::DoNotOptimize(token.data());
    }
    state.SetBytesProcessed(state.iterations() * size);
}

void BM_FernetDecrypt(benchmark::State& state, bool first_run) {
    const qsizetype size = state.range(0) * kMiB;
    const QByteArray& token = token_of(size);
    const Fernet fernet(kKey);
    for (auto _ : state) {
        fresh_memory(state, first_run);
        QByteArray plain = fernet.decrypt(token);
        benchmark::DoNotOptimize(plain.data());
    }
    state.SetBytesProcessed(state.iterations() * size);
}

// The ceiling's steps, each over a whole buffer, into buffers touched beforehand.
struct Ceiling {
    explicit Ceiling(qsizetype size)
        : size(size), cipher(size, '\0'), text((size + 2) / 3 * 4 + 1, '\0'), back(size + 3, '\0') {}
    qsizetype size;
    QByteArray cipher;
    QByteArray text;
    QByteArray back;
    unsigned char mac[32];

    void aes(const QByteArray& in, QByteArray& out, bool encrypt) {
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        const unsigned char key[16] = {1};
        const unsigned char iv[16] = {2};
        EVP_CipherInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key, iv, encrypt ? 1 : 0);
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        int n = 0;
        EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
                         reinterpret_cast<const unsigned char*>(in.constData()), int(size));
        EVP_CIPHER_CTX_free(ctx);
    }
    void hmac(const QByteArray& in) {
        unsigned int len = 0;
        HMAC(EVP_sha256(), "0123456789abcdef", 16, reinterpret_cast<const unsigned char*>(in.constData()),
             size_t(size), mac, &len);
    }
    int encode(const QByteArray& in) {
        return EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                               reinterpret_cast<const unsigned char*>(in.constData()), int(size));
    }
    int decode(int text_size) {
        return EVP_DecodeBlock(reinterpret_cast<unsigned char*>(back.data()),
                               reinterpret_cast<const unsigned char*>(text.constData()), text_size);
    }
};

void BM_CeilingEncrypt(benchmark::State& state) {
    const qsizetype size = state.range(0) * kMiB;
    const QByteArray& plain = plain_of(size);
    Ceiling c(size);
    for (auto _ : state) {
        c.aes(plain, c.cipher, true);
        c.hmac(c.cipher);
        benchmark::DoNotOptimize(c.encode(c.cipher));
    }
    state.SetBytesProcessed(state.iterations() * size);
}

void BM_CeilingDecrypt(benchmark::State& state) {
    const qsizetype size = state.range(0) * kMiB;
    Ceiling c(size);
    c.aes(plain_of(size), c.cipher, true);
    const int text_size = c.encode(c.cipher);
    for (auto _ : state) {
        benchmark::DoNotOptimize(c.decode(text_size));
        c.hmac(c.back);
        c.aes(c.back, c.cipher, false);
    }
    state.SetBytesProcessed(state.iterations() * size);
}

// The ceiling's steps one by one, for the breakdown.
void BM_Step(benchmark::State& state, int step) {
    const qsizetype size = state.range(0) * kMiB;
    const QByteArray& plain = plain_of(size);
    Ceiling c(size);
    c.aes(plain, c.cipher, true);
    const int text_size = c.encode(c.cipher);
    for (auto _ : state) {
        switch (step) {
            case 0:
                c.aes(plain, c.cipher, true);
                break;
            case 1:
                c.aes(c.cipher, c.back, false);
                break;
            case 2:
                c.hmac(c.cipher);
                break;
            case 3:
                benchmark::DoNotOptimize(c.encode(c.cipher));
                break;
            case 4:
                benchmark::DoNotOptimize(c.decode(text_size));
                break;
        }
    }
    state.SetBytesProcessed(state.iterations() * size);
}

void sizes(benchmark::internal::Benchmark* b) {
    if (bench::smoke()) {
        b->Arg(1);
    } else {
        b->Arg(20)->Arg(200);
    }
    b->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_CeilingEncrypt)->Apply(sizes);
BENCHMARK_CAPTURE(BM_FernetEncrypt, steady, false)->Apply(sizes);
BENCHMARK(BM_CeilingDecrypt)->Apply(sizes);
BENCHMARK_CAPTURE(BM_FernetDecrypt, steady, false)->Apply(sizes);
BENCHMARK_CAPTURE(BM_FernetEncrypt, first_run, true)->Apply(sizes);
BENCHMARK_CAPTURE(BM_FernetDecrypt, first_run, true)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Step, aes_128_cbc_encrypt, 0)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Step, aes_128_cbc_decrypt, 1)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Step, hmac_sha256, 2)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Step, base64_encode, 3)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Step, base64_decode, 4)->Apply(sizes);

int main(int argc, char** argv) {
    // Large blocks stay in the heap once freed, so "steady" runs find touched memory again; the
    // first-run variants give it back explicitly.
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    return bench::run(argc, argv);
}
