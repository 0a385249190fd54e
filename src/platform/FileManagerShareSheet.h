#pragma once

#include "platform/ShareSheet.h"

#include <QString>
#include <QUrl>
#include <functional>

// The share sheet of a Linux desktop, which has no share service: the file
// manager opens on the files' folder with the files selected (the
// freedesktop FileManager1 ShowItems call on the session bus), so the user
// finds them at once and sends them on from there. Where no file manager
// answers that call, the folder of the first file is opened instead.
// May be called from any thread: the bus call blocks only its caller and
// needs no event loop.
class FileManagerShareSheet final : public ShareSheet
{
public:
    // Opens a folder in the desktop's file manager; false when it could not.
    using AbrirPasta = std::function<bool(const QUrl& pasta)>;

    // `servico` is the bus name asked to show the files; the standard one
    // unless a test points it elsewhere.
    explicit FileManagerShareSheet(AbrirPasta abrirPasta,
                                   QString servico = QStringLiteral("org.freedesktop.FileManager1"));

    // Raises std::runtime_error when neither the file manager nor the folder opens.
    void share(const QStringList& caminhos, const QString& assunto) override;

    // The time the file manager has to answer; it may have to start first.
    static constexpr int tempoLimiteMs = 10000;

private:
    bool _mostrarSelecionados(const QStringList& caminhos) const;

    AbrirPasta m_abrirPasta;
    QString m_servico;
};
