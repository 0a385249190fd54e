/*
 * Keeps secret bytes in an owned buffer that is overwritten before it is released. The factories
 * fill buffers through copiaDe(), and the destructor and move assignment clear them through
 * limpar(). s_vivos counts the non-empty buffers; a move hands one over without changing the
 * count.
 */
#include "core/utils/SecretBytes.h"

#include <QByteArray>
#include <atomic>
#include <cstring>
#include <optional>
#include <string.h>

namespace {
std::atomic<int> s_vivos{0};
} // namespace

void apagarBytes(void* dados, std::size_t tamanho) noexcept
{
    // Unlike a plain memset, explicit_bzero is not optimised away when the memory is about to be
    // freed.
    if (dados != nullptr && tamanho > 0)
        explicit_bzero(dados, tamanho);
}

SecretBytes::~SecretBytes()
{
    limpar();
}

SecretBytes::SecretBytes(SecretBytes&& outro) noexcept
    : m_dados(std::move(outro.m_dados)), m_tamanho(std::exchange(outro.m_tamanho, 0))
{
}

SecretBytes& SecretBytes::operator=(SecretBytes&& outro) noexcept
{
    // Without this test, a self-move would wipe the bytes it is meant to keep.
    if (this != &outro) {
        limpar();
        m_dados = std::move(outro.m_dados);
        m_tamanho = std::exchange(outro.m_tamanho, 0);
    }
    return *this;
}

void SecretBytes::limpar() noexcept
{
    if (m_dados) {
        // The extra byte is the terminating zero that copiaDe() allocates.
        apagarBytes(m_dados.get(), static_cast<std::size_t>(m_tamanho) + 1);
        // Empty buffers were never counted, so they must not lower the count.
        if (m_tamanho > 0)
            s_vivos.fetch_sub(1, std::memory_order_relaxed);
    }
    m_dados.reset();
    m_tamanho = 0;
}

SecretBytes SecretBytes::copiaDe(QByteArrayView bytes)
{
    SecretBytes s;
    s.m_dados = std::make_unique<char[]>(static_cast<std::size_t>(bytes.size()) + 1); // zeroed
    if (!bytes.isEmpty()) {
        std::memcpy(s.m_dados.get(), bytes.data(), static_cast<std::size_t>(bytes.size()));
        s.m_tamanho = bytes.size();
        s_vivos.fetch_add(1, std::memory_order_relaxed);
    }
    return s;
}

SecretBytes SecretBytes::deUtf8(const QString& texto)
{
    QByteArray utf8 = texto.toUtf8(); // a fresh, unshared array: data() does not copy it
    SecretBytes s = copiaDe(utf8);
    apagarBytes(utf8.data(), static_cast<std::size_t>(utf8.size()));
    return s;
}

std::optional<SecretBytes> SecretBytes::deBase64(QByteArrayView base64)
{
    // fromRawData() wraps the input without copying it, so no second base64 copy is left to wipe.
    auto decodificado = QByteArray::fromBase64Encoding(QByteArray::fromRawData(base64.data(), base64.size()),
                                                       QByteArray::AbortOnBase64DecodingErrors);
    std::optional<SecretBytes> s;
    if (decodificado)
        s = copiaDe(decodificado.decoded);
    // The decoder's own buffer is wiped only after copiaDe() has taken its copy.
    apagarBytes(decodificado.decoded.data(), static_cast<std::size_t>(decodificado.decoded.size()));
    return s;
}

int SecretBytes::vivos()
{
    return s_vivos.load(std::memory_order_relaxed);
}
