#pragma once

#include <QByteArrayView>
#include <QString>
#include <memory>
#include <optional>

// A secret (a certificate file, a password) in memory the program owns
// alone: never shared, never implicitly copied, wiped when it ends. Unlike a
// QByteArray it has no shared data to detach and no copy-on-write copy left
// behind, and it is never turned into a QString. Move-only.
class SecretBytes
{
public:
    SecretBytes() = default;
    ~SecretBytes();
    SecretBytes(SecretBytes&& outro) noexcept;
    SecretBytes& operator=(SecretBytes&& outro) noexcept;
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;

    static SecretBytes copiaDe(QByteArrayView bytes);
    // The text's UTF-8, with a terminating NUL kept past size() for C APIs;
    // the temporary encoding is wiped.
    static SecretBytes deUtf8(const QString& texto);
    // Decodes Base64 straight into a secret buffer; nothing when the text is
    // not Base64. The intermediate buffer is wiped.
    static std::optional<SecretBytes> deBase64(QByteArrayView base64);

    const char* data() const { return m_dados.get(); }
    // NUL-terminated: deUtf8 and copiaDe always leave one byte past the end.
    const char* cString() const { return m_dados ? m_dados.get() : ""; }
    qsizetype size() const { return m_tamanho; }
    bool isEmpty() const { return m_tamanho == 0; }
    QByteArrayView view() const { return {m_dados.get(), m_tamanho}; }

    // How many non-empty secret buffers exist in the process right now: a
    // test asks it to prove that nothing kept a secret after its use.
    static int vivos();

private:
    void limpar() noexcept;

    std::unique_ptr<char[]> m_dados;
    qsizetype m_tamanho = 0;
};

// Wipes bytes the program owned (a temporary QByteArray that was never
// shared). Not a substitute for SecretBytes: for the last step of a decoder.
void apagarBytes(void* dados, std::size_t tamanho) noexcept;
