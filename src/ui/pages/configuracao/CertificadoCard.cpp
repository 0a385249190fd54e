/*
 * Shows the current company's certificate and imports a new one from a chosen file and a typed
 * password. The status half is redrawn from the controller's observables. In the import half,
 * _selecionar leaves the file's name and bytes in the card, and _importar passes the bytes and the
 * password to the controller. The bytes stay in the card until an import succeeds, another file
 * replaces them, the company changes or the card is destroyed.
 */
#include "ui/pages/configuracao/CertificadoCard.h"

#include "core/async/ControllerTask.h"
#include "core/errors/AppException.h"
#include "core/formatters/DataFormatter.h"
#include "platform/FileChooser.h"
#include "ui/mixins/FocoPreservado.h"
#include "ui/mixins/TextoDoErro.h"
#include "ui/pages/configuracao/ConfiguracaoController.h"
#include "ui/pages/configuracao/TextoSelecionavel.h"
#include "ui/theme/AppTheme.h"
#include "ui/theme/Icones.h"
#include "ui/widgets/AppButton.h"
#include "ui/widgets/AppTextField.h"
#include "ui/widgets/SnackBar.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

namespace {

// Near expiry and expired share the error colour, so only the words beside the shield tell them
// apart. `ausente` leaves the switch for the neutral outline colour.
QColor corDoEstado(CertificadoEstado estado)
{
    switch (estado) {
    case CertificadoEstado::valido:
        return AppTheme::secondary;
    case CertificadoEstado::expiraEmBreve:
    case CertificadoEstado::expirado:
        return AppTheme::error;
    case CertificadoEstado::ausente:
        break;
    }
    return AppTheme::outline;
}

QString descricaoDoEstado(CertificadoEstado estado)
{
    switch (estado) {
    case CertificadoEstado::valido:
        return QStringLiteral("Certificado válido");
    case CertificadoEstado::expiraEmBreve:
        return QStringLiteral("Certificado perto de expirar");
    case CertificadoEstado::expirado:
        return QStringLiteral("Certificado expirado");
    case CertificadoEstado::ausente:
        break;
    }
    return QStringLiteral("Sem certificado");
}

// What the chooser's failure says to the user.
QString textoDaFalhaDoSeletor(std::exception_ptr erro)
{
    // Needs a non-null `erro`. The chooser's own exception gives its message directly; anything
    // else, such as a failed read of the chosen file, takes the general route through textoDoErro.
    try {
        std::rethrow_exception(erro);
    } catch (const FileChooserException& e) {
        return e.mensagem();
    } catch (...) {
        return textoDoErro(std::current_exception());
    }
}

// The shield's state in words, beside it: "Válido até 12/03/2027 · vence em
// 86 dias", so the colour is never the only sign.
QString estadoEmPalavras(CertificadoEstado estado, const QDateTime& validoAte)
{
    const QString data = DataFormatter::formatDate(validoAte);
    // Counts local calendar days, not periods of 24 hours: on the 10th, a certificate ending at
    // any hour of the 12th gives 2 and reads "vence em 2 dias", and one ending later today gives
    // 0, "vence hoje".
    const qint64 dias = QDate::currentDate().daysTo(validoAte.toLocalTime().date());
    // The state wins over the count, so a certificate that ran out earlier today (0 days) is not
    // announced as "vence hoje". The negative count covers the reverse, a date already past under
    // a state that does not say expired.
    if (estado == CertificadoEstado::expirado || dias < 0)
        return QStringLiteral("Expirado desde ") + data;
    const QString prazo = dias == 0   ? QStringLiteral("vence hoje")
                          : dias == 1 ? QStringLiteral("vence amanhã")
                                      : QStringLiteral("vence em %1 dias").arg(dias);
    return QStringLiteral("Válido até ") + data + QStringLiteral(" · ") + prazo;
}

// What the reading work hands back to the card: the bare file name for the label and the raw
// contents for the import. The full path is not kept.
struct ArquivoEscolhido
{
    QString nome;
    QByteArray bytes;
};

} // namespace

CertificadoCard::CertificadoCard(std::shared_ptr<ConfiguracaoController> controller, QWidget* parent)
    : QFrame(parent), m_controller(std::move(controller))
{
    setObjectName(QStringLiteral("certificadoCard"));
    setProperty("card", true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    auto* titulo = new QLabel(QStringLiteral("Certificado digital A1"), this);
    titulo->setObjectName(QStringLiteral("certificadoCardTituloLabel"));
    titulo->setFont(AppTheme::fonte(AppTheme::tamanhoCorpo, true));
    layout->addWidget(titulo);

    m_status = new QWidget(this);
    m_status->setObjectName(QStringLiteral("certificadoStatus"));
    auto* status = new QVBoxLayout(m_status);
    status->setContentsMargins(0, 0, 0, 0);
    status->setSpacing(4);
    auto* linha = new QHBoxLayout;
    m_icone = new QLabel(m_status);
    m_icone->setObjectName(QStringLiteral("certificadoIconeLabel"));
    linha->addWidget(m_icone);
    m_estadoTexto = textoSelecionavel({}, QStringLiteral("certificadoEstadoLabel"), m_status);
    m_estadoTexto->setFont(AppTheme::fonte(AppTheme::tamanhoCorpoMedio, true));
    linha->addWidget(m_estadoTexto, 1);
    status->addLayout(linha);
    m_cn = textoSelecionavel({}, QStringLiteral("certificadoCnLabel"), m_status);
    m_cn->setFont(AppTheme::fonte(AppTheme::tamanhoCorpoMedio, true));
    status->addWidget(m_cn);
    m_validade = textoSelecionavel({}, QStringLiteral("certificadoValidadeLabel"), m_status);
    m_validade->setProperty("papel", QStringLiteral("secundario"));
    status->addWidget(m_validade);

    // A child of m_status, so hiding the status for a company without a certificate hides the
    // alert too.
    m_alerta = new QFrame(m_status);
    m_alerta->setObjectName(QStringLiteral("certificadoAlerta"));
    auto* alerta = new QHBoxLayout(m_alerta);
    alerta->setContentsMargins(12, 8, 12, 8);
    m_iconeAlerta = new QLabel(m_alerta);
    m_iconeAlerta->setObjectName(QStringLiteral("certificadoAlertaIconeLabel"));
    alerta->addWidget(m_iconeAlerta, 0, Qt::AlignTop);
    m_textoAlerta = textoSelecionavel({}, QStringLiteral("certificadoAlertaLabel"), m_alerta);
    alerta->addWidget(m_textoAlerta, 1);
    status->addWidget(m_alerta);
    layout->addWidget(m_status);

    m_arquivoLabel = textoSelecionavel({}, QStringLiteral("arquivoCertificadoLabel"), this);
    layout->addWidget(m_arquivoLabel);

    m_selecionar =
        new AppButton(QStringLiteral("Selecionar certificado (.pfx/.p12)"), AppButtonStyle::outlined, this);
    m_selecionar->setObjectName(QStringLiteral("selecionarCertificadoButton"));
    m_selecionar->setIconName(QStringLiteral("folder_open"));
    connect(m_selecionar, &QPushButton::clicked, this, &CertificadoCard::_selecionar);
    layout->addWidget(m_selecionar);

    auto* senha = new QLineEdit;
    senha->setObjectName(QStringLiteral("senhaCertificadoLineEdit"));
    m_senha = new AppTextField(QStringLiteral("Senha do certificado"), senha, this);
    m_senha->setObjectName(QStringLiteral("senhaCertificadoField"));
    m_senha->setObscure(true);
    layout->addWidget(m_senha);
    // Enter in the password imports, as the button below would.
    connect(senha, &QLineEdit::returnPressed, this, &CertificadoCard::_importar);

    m_importar = new AppButton(QStringLiteral("Importar certificado"), AppButtonStyle::filled, this);
    m_importar->setObjectName(QStringLiteral("importarCertificadoButton"));
    m_importar->setIconName(QStringLiteral("shield"));
    m_importar->setExpand(true);
    connect(m_importar, &QPushButton::clicked, this, &CertificadoCard::_importar);
    layout->addWidget(m_importar);

    auto& c = *m_controller;
    // The certificate and its state are separate observables that may change one after the other.
    // Each redraws the whole status from both current values, so the last change leaves them
    // consistent. The listeners capture `this`; their subscriptions are members, so they end
    // before the base class deletes the child widgets used here.
    m_observacoes.push_back(c.certificadoInfo.listen([this](const auto&) { _renderizarStatus(); }));
    m_observacoes.push_back(c.certificadoEstado.listen([this](const auto&) { _renderizarStatus(); }));
    m_observacoes.push_back(c.salvando.listen([this](bool sim) { m_importar->setLoading(sim); }));
    // A file and password chosen for one company are never imported into another.
    m_empresaId = c.empresa.get() ? std::optional(c.empresa.get()->id) : std::nullopt;
    // Also called when the same company is merely edited, hence the comparison by id: renaming
    // company 3 keeps the chosen file, while moving from 3 to 7, or to no company, drops the file
    // and the password.
    m_observacoes.push_back(c.empresa.listen([this](const std::optional<Empresa>& e) {
        const std::optional<qint64> id = e ? std::optional(e->id) : std::nullopt;
        if (id == m_empresaId)
            return;
        m_empresaId = id;
        _esquecerArquivo();
        m_senha->lineEdit()->clear();
        _renderizarArquivo();
    }));
    // listen reports only later changes, so the first state is drawn by hand. Without this a card
    // created during a save would show an idle import button.
    m_importar->setLoading(c.salvando.get());
    _renderizarStatus();
    _renderizarArquivo();
}

// Covers a card closed with a file chosen but never imported.
CertificadoCard::~CertificadoCard()
{
    _esquecerArquivo();
}

void CertificadoCard::_renderizarStatus()
{
    const auto& info = m_controller->certificadoInfo.get();
    m_status->setVisible(info.has_value());
    // The labels keep their old texts while hidden; the next certificate overwrites them in this
    // same call that shows them again.
    if (!info)
        return;
    const CertificadoEstado estado = m_controller->certificadoEstado.get();
    m_icone->setPixmap(Icones::pixmap(QStringLiteral("shield"), corDoEstado(estado), 24));
    m_icone->setToolTip(descricaoDoEstado(estado));
    m_icone->setAccessibleName(descricaoDoEstado(estado));
    m_icone->setProperty("estado", static_cast<int>(estado));
    m_cn->setText(info->subjectCn);
    m_estadoTexto->setText(estadoEmPalavras(estado, info->validoAte));
    m_validade->setText(QStringLiteral("Válido de ") + DataFormatter::formatDate(info->validoDe) +
                        QStringLiteral(" a ") + DataFormatter::formatDate(info->validoAte));
    // The controller decides whether there is something to warn about and in which words; only the
    // look is chosen here.
    const auto alerta = m_controller->mensagemAlertaCertificado();
    m_alerta->setVisible(alerta.has_value());
    if (alerta) {
        // Anything short of expired gets the warning look, so a certificate close to expiring has
        // a warning alert beneath a shield in the error colour.
        const bool expirado = estado == CertificadoEstado::expirado;
        const QString icone = expirado ? QStringLiteral("error") : QStringLiteral("warning");
        m_iconeAlerta->setPixmap(Icones::pixmap(icone, expirado ? AppTheme::error : AppTheme::warning, 20));
        m_iconeAlerta->setProperty("icone", icone);
        // The selector names the frame so that the background and rounded corners do not spread to
        // the labels inside it. It must match the object name given in the constructor.
        m_alerta->setStyleSheet(
            QStringLiteral("QFrame#certificadoAlerta { background: %1; border-radius: 8px; }")
                .arg((expirado ? AppTheme::errorContainer : AppTheme::tertiaryContainer).name()));
        m_textoAlerta->setText(*alerta);
    }
}

void CertificadoCard::_renderizarArquivo()
{
    m_arquivoLabel->setText(m_arquivoNome.isEmpty() ? QStringLiteral("Nenhum arquivo selecionado")
                                                    : QStringLiteral("Arquivo: ") + m_arquivoNome);
}

void CertificadoCard::_selecionar()
{
    // From here until the choice ends the button is disabled. Cancelling, failing and succeeding
    // must each enable it before calling devolver, which forgets the parked focus even when the
    // control cannot take it yet; in the wrong order the focus would not come back.
    FocoPreservado::guardar(m_selecionar);
    m_selecionar->setEnabled(false);
    OpenFileOptions opcoes;
    opcoes.title = QStringLiteral("Selecionar certificado (.pfx/.p12)");
    opcoes.allowedExtensions = {QStringLiteral("pfx"), QStringLiteral("p12")};
    // Shared by the chooser and by the reading of the file, so both failures restore the button
    // and show their text after the same prefix.
    auto falhou = [this](std::exception_ptr erro) {
        m_selecionar->setEnabled(true);
        FocoPreservado::devolver(m_selecionar);
        SnackBar::show(this, QStringLiteral("Erro ao abrir seletor: ") + textoDaFalhaDoSeletor(erro));
    };
    FileChooser::platform()->openFile(
        opcoes, this,
        [this, falhou](std::optional<QString> caminho) {
            // No path means the user closed the chooser without choosing: nothing is announced,
            // and a file chosen earlier stays ready to import.
            if (!caminho) {
                m_selecionar->setEnabled(true);
                FocoPreservado::devolver(m_selecionar);
                return;
            }
            // The work captures only a copy of the path and touches no member, so it does not
            // depend on the card still existing while it reads.
            ControllerTask::runBloqueante(
                this,
                [caminho = *caminho] {
                    QFile arquivo(caminho);
                    if (!arquivo.open(QIODevice::ReadOnly))
                        throw AppException(QStringLiteral("Não foi possível ler o arquivo selecionado."),
                                           std::nullopt, arquivo.errorString());
                    return ArquivoEscolhido{QFileInfo(caminho).fileName(), arquivo.readAll()};
                },
                [this](ArquivoEscolhido escolhido) {
                    m_selecionar->setEnabled(true);
                    FocoPreservado::devolver(m_selecionar);
                    // The previous file is dropped only now that the new one has been read in
                    // full, so a failed read leaves the earlier choice and its label in place.
                    _esquecerArquivo();
                    m_arquivoNome = escolhido.nome;
                    m_arquivoBytes = std::move(escolhido.bytes);
                    _renderizarArquivo();
                },
                falhou);
        },
        falhou);
}

// Reached from the button and from Enter in the password field, so the checks live here and not in
// the button's enabled state.
void CertificadoCard::_importar()
{
    // Tests the contents and not the name, so a file of zero bytes counts as no file even though
    // the label shows its name.
    if (m_arquivoBytes.isEmpty()) {
        SnackBar::show(this, QStringLiteral("Selecione um arquivo de certificado."));
        return;
    }
    const QString senha = m_senha->text();
    if (senha.isEmpty()) {
        SnackBar::show(this, QStringLiteral("Informe a senha do certificado."));
        return;
    }
    // The answer may arrive after the card has been closed. The guarded pointer is then null and
    // the callback leaves without touching any widget.
    QPointer<CertificadoCard> self(this);
    m_controller->importarCertificado(m_arquivoBytes, senha, [self](bool ok) {
        if (!self)
            return;
        // Success clears the password and the file, so neither stays in the card and a second
        // press asks for a file again. Failure keeps both, so a mistyped password can be corrected
        // without choosing the file again.
        if (ok) {
            self->m_senha->lineEdit()->clear();
            self->_esquecerArquivo();
            self->_renderizarArquivo();
            SnackBar::show(self, QStringLiteral("Certificado importado com sucesso."));
        } else {
            // The callback carries only true or false; the reason is read from the controller's
            // `erro`, which has to be set before the callback runs.
            SnackBar::show(self, self->m_controller->erro.get());
        }
    });
}

// Does not touch the label: callers that stay on screen follow it with _renderizarArquivo, or the
// old name would still be shown. With no file chosen it changes nothing.
void CertificadoCard::_esquecerArquivo()
{
    // The file holds the private key: overwrite our copy before letting it go.
    m_arquivoBytes.fill('\0');
    m_arquivoBytes.clear();
    m_arquivoNome.clear();
}
