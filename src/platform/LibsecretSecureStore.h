#pragma once

#include "platform/SecureStore.h"

#include <QString>

// The key store over the freedesktop Secret Service (GNOME Keyring, KWallet)
// through libsecret's synchronous API. Entries are generic passwords of one
// schema, keyed by a fixed account of the application and the entry's name,
// and are written to the user's default keyring.
//
// Before each call it checks that a session bus exists, that a Secret Service
// owns its name (or can be activated within a few seconds) and that the
// default keyring exists and is unlocked; otherwise it raises
// SecureStoreException with what the user must do. It never opens an unlock
// prompt (it would wait for a human) and never writes anywhere else.
class LibsecretSecureStore final : public SecureStore
{
public:
    static constexpr const char* schemaName = "br.com.vantora.Fiscora";
    static constexpr const char* defaultAccount = "fiscora";

    // `account` exists for tests that must not meet the application's entries.
    explicit LibsecretSecureStore(QString account = QString::fromLatin1(defaultAccount));

    std::optional<QString> read(const QString& key) override;
    std::optional<SecretBytes> readSecret(const QString& key) override;
    void write(const QString& key, const QString& value) override;
    void writeSecret(const QString& key, const SecretBytes& valorUtf8) override;
    void remove(const QString& key) override;

    // Texts of the exceptions (exact, user-facing).
    static QString mensagemSemSessao();
    static QString mensagemSemServico();
    static QString mensagemSemChaveiroPadrao();
    static QString mensagemBloqueado();
    static QString mensagemFalha();

private:
    QString m_account;
};
