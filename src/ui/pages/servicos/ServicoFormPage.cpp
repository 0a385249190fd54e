/*
 * Builds the service form and connects it to its controller. Values flow from the controller's
 * observables into the fields; the texts go back only on saving, when the page validates every
 * field, copies the texts into the controller and asks it to store them. The code fields sit in a
 * stack behind a loading label until the tables were asked for. Warnings about codes outside the
 * tables are advice only and play no part in validation. The widgets must exist before the page
 * subscribes, and it subscribes before the controller starts loading.
 */
#include "ui/pages/servicos/ServicoFormPage.h"

#include "ui/pages/servicos/ServicoFormController.h"
#include "ui/theme/AppTheme.h"
#include "ui/widgets/AppButton.h"
#include "ui/widgets/AppErrorState.h"
#include "ui/widgets/AppTextField.h"
#include "ui/widgets/BarraDeTitulo.h"
#include "ui/widgets/SnackBar.h"
#include "ui/widgets/TabelaAutocompleteField.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <utility>

namespace {

// Forms read best in a column, not across a wide window.
constexpr int larguraMaximaDoFormulario = 720;

// Positions in the m_codigos stack: 0 is the loading label, 1 the code fields. The insertWidget
// calls in _formulario must keep this order.
enum IndiceCodigos
{
    indiceCarregandoTabelas,
    indiceCamposDeCodigo
};

using Campo = ServicoCadastro::Campo;

// Applies the registration rules to one field while the form is being filled. Only that field is
// set in a fresh Textos, so a rule that looked at another field would find it unset.
std::optional<QString> validarComoCadastro(Campo campo, const QString& texto)
{
    ServicoCadastro::Textos textos;
    ServicoCadastro::regras().texto(textos, campo) = texto;
    return ServicoCadastro::regras().validarCampo(campo, textos);
}

} // namespace

ServicoFormPage::ServicoFormPage(std::shared_ptr<ServicoFormController> controller, RouteInfo rota,
                                 QWidget* parent)
    : QWidget(parent), m_controller(std::move(controller)), m_rota(std::move(rota))
{
    setObjectName(QStringLiteral("servicoFormPage"));
    auto* raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(0, 0, 0, 0);
    raiz->setSpacing(0);

    m_barra = new BarraDeTitulo(QStringLiteral("Novo serviço"), true, this);
    connect(m_barra, &BarraDeTitulo::voltarPedido, this, &ServicoFormPage::_fechar);
    raiz->addWidget(m_barra);

    auto* rolagem = new QScrollArea(this);
    rolagem->setObjectName(QStringLiteral("servicoFormScroll"));
    rolagem->setWidgetResizable(true);
    rolagem->setFrameShape(QFrame::NoFrame);
    auto* conteudo = new QWidget(rolagem);
    auto* colunas = new QHBoxLayout(conteudo);
    colunas->setContentsMargins(16, 16, 16, 24);
    // The stretches on both sides have factor 0 against the card's 100, so the card takes the
    // width first and the sides share only what exceeds its maximum. With 1000 pixels of content,
    // 968 remain inside the margins: 720 for the card and 124 on each side.
    colunas->addStretch();
    auto* formulario = _formulario(conteudo);
    formulario->setMaximumWidth(larguraMaximaDoFormulario);
    colunas->addWidget(formulario, 100, Qt::AlignTop);
    colunas->addStretch();
    rolagem->setWidget(conteudo);
    raiz->addWidget(rolagem, 1);

    // Must come after _formulario, whose widgets the listeners touch, and before iniciar, so that
    // no loaded value arrives unobserved.
    _observar();
    const QVariant& argumento = m_rota.argumentos;
    // Only a true integer argument counts as a service id. The number 7 opens service 7, while the
    // text "7" or no argument opens a new service, even though toLongLong could convert the text.
    const bool inteiro = argumento.typeId() == QMetaType::Int || argumento.typeId() == QMetaType::LongLong ||
                         argumento.typeId() == QMetaType::UInt || argumento.typeId() == QMetaType::ULongLong;
    m_controller->iniciar(inteiro ? std::optional<qint64>(argumento.toLongLong()) : std::nullopt);
}

ServicoFormPage::~ServicoFormPage()
{
    // The listeners use child widgets, so they end first, before dispose() and before the base
    // class deletes the children.
    m_observacoes.clear();
    dispose();
}

QLabel* ServicoFormPage::_aviso(const QString& texto, const QString& nome, QWidget* pai)
{
    auto* aviso = new QLabel(texto, pai);
    aviso->setObjectName(nome);
    aviso->setProperty("papel", QStringLiteral("aviso"));
    aviso->setFont(AppTheme::fonte(AppTheme::tamanhoPequeno));
    aviso->setWordWrap(true);
    // Starts hidden; _renderizarAvisos alone decides when it shows.
    aviso->hide();
    return aviso;
}

// Builds either of the two code fields. `campo` chooses the bound value, the validation rule and
// the option list, and anything other than codigoNbs is taken as the tax code, so only those two
// may be passed.
TabelaAutocompleteField* ServicoFormPage::_campoDeCodigo(Campo campo, const QString& rotulo,
                                                         const QString& nome, const QString& hint,
                                                         QWidget* pai)
{
    Observable<QString>& valor =
        campo == Campo::codigoNbs ? m_controller->codigoNbs : m_controller->codigoTributacaoNacionalIss;
    QLineEdit* edit = bindString(valor);
    // One base name gives both object names: "codigoNbs" becomes "codigoNbsLineEdit" and
    // "codigoNbsField".
    edit->setObjectName(nome + QStringLiteral("LineEdit"));
    auto* f = new TabelaAutocompleteField(rotulo, edit, pai);
    f->setObjectName(nome + QStringLiteral("Field"));
    f->setHint(hint);
    f->setValidator([campo](const QString& texto) { return validarComoCadastro(campo, texto); });
    f->observarItens(campo == Campo::codigoNbs ? m_controller->itensNbs : m_controller->itensCtribnac);
    // The warnings compare the text on show, not the controller's value, so they have to follow
    // the typing itself.
    connect(f, &TabelaAutocompleteField::textoAlterado, this, &ServicoFormPage::_renderizarAvisos);
    return f;
}

QWidget* ServicoFormPage::_formulario(QWidget* pai)
{
    auto* card = new QFrame(pai);
    card->setObjectName(QStringLiteral("servicoCard"));
    card->setProperty("card", true);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);

    QLineEdit* descricao = bindString(m_controller->descricao);
    descricao->setObjectName(QStringLiteral("descricaoLineEdit"));
    m_descricao = new AppTextField(QStringLiteral("Descrição do serviço"), descricao, card);
    m_descricao->setObjectName(QStringLiteral("descricaoField"));
    m_descricao->setValidator(
        [](const QString& texto) { return validarComoCadastro(Campo::descricao, texto); });
    layout->addWidget(m_descricao);

    m_codigos = new QStackedWidget(card);
    m_codigos->setObjectName(QStringLiteral("codigosStackedWidget"));
    auto* carregando = new QLabel(QStringLiteral("Carregando tabelas oficiais..."), m_codigos);
    carregando->setObjectName(QStringLiteral("carregandoTabelasLabel"));
    carregando->setAlignment(Qt::AlignCenter);
    carregando->setProperty("papel", QStringLiteral("secundario"));
    carregando->setMinimumHeight(64);
    m_codigos->insertWidget(indiceCarregandoTabelas, carregando);

    auto* campos = new QWidget(m_codigos);
    auto* camposLayout = new QVBoxLayout(campos);
    camposLayout->setContentsMargins(0, 0, 0, 0);
    camposLayout->setSpacing(12);
    m_nbs = _campoDeCodigo(Campo::codigoNbs, QStringLiteral("Código NBS"), QStringLiteral("codigoNbs"),
                           QStringLiteral("Digite o código ou descrição para pesquisar"), campos);
    camposLayout->addWidget(m_nbs);
    // The warning sits right below its field and takes no room while hidden.
    m_avisoNbs = _aviso(
        QStringLiteral("Código NBS não encontrado na tabela oficial. Verifique se o código está correto."),
        QStringLiteral("avisoNbsLabel"), campos);
    camposLayout->addWidget(m_avisoNbs);
    m_ctribnac = _campoDeCodigo(Campo::codigoTributacaoNacionalIss,
                                QStringLiteral("Código de tributação nacional ISS"),
                                QStringLiteral("codigoTributacao"),
                                QStringLiteral("Digite o código ou descrição do serviço (LC 116)"), campos);
    camposLayout->addWidget(m_ctribnac);
    m_avisoCtribnac =
        _aviso(QStringLiteral("Código de tributação não encontrado na tabela oficial. Verifique "
                              "se o código está correto."),
               QStringLiteral("avisoCodigoTributacaoLabel"), campos);
    camposLayout->addWidget(m_avisoCtribnac);
    m_codigos->insertWidget(indiceCamposDeCodigo, campos);
    layout->addWidget(m_codigos);

    // Works in one direction: cents become text for display, and the typed text becomes cents
    // again only in copiarTextos.
    QLineEdit* valor = bindTransformed<qint64>(m_controller->valorPadraoCentavos, &textoDeCentavos);
    valor->setObjectName(QStringLiteral("valorPadraoLineEdit"));
    m_valor = new AppTextField(QStringLiteral("Valor padrão (R$) (opcional)"), valor, card);
    m_valor->setObjectName(QStringLiteral("valorPadraoField"));
    m_valor->setKeyboard(Teclado::decimal);
    m_valor->setValidator(
        [](const QString& texto) { return validarComoCadastro(Campo::valorPadrao, texto); });
    layout->addWidget(m_valor);

    m_salvar = new AppButton(QStringLiteral("Salvar"), AppButtonStyle::filled, card);
    m_salvar->setObjectName(QStringLiteral("salvarServicoButton"));
    m_salvar->setIconName(QStringLiteral("save"));
    m_salvar->setExpand(true);
    m_salvar->setProperty("fiscoraSalvar", true);
    connect(m_salvar, &QPushButton::clicked, this, &ServicoFormPage::_salvar);
    layout->addSpacing(4);
    layout->addWidget(m_salvar);

    auto* erroContainer = new QWidget(card);
    erroContainer->setObjectName(QStringLiteral("erroContainer"));
    m_erroLayout = new QVBoxLayout(erroContainer);
    m_erroLayout->setContentsMargins(0, 0, 0, 0);
    // Hidden while there is no error, so the card has no empty gap under the button.
    erroContainer->hide();
    layout->addWidget(erroContainer);
    return card;
}

void ServicoFormPage::_observar()
{
    auto& c = *m_controller;
    m_observacoes.push_back(c.id.listen([this](const std::optional<qint64>& id) {
        m_barra->setTitulo(id ? QStringLiteral("Editar serviço") : QStringLiteral("Novo serviço"));
    }));
    // The tables are published before this flag, so the warnings can be worked out as soon as the
    // fields appear, including for a code loaded earlier.
    m_observacoes.push_back(c.tabelasCarregadas.listen([this](bool carregadas) {
        m_codigos->setCurrentIndex(carregadas ? indiceCamposDeCodigo : indiceCarregandoTabelas);
        _renderizarAvisos();
    }));
    // A stored service's codes arrive after the fields were built.
    m_observacoes.push_back(c.codigoNbs.listen([this](const QString&) { _renderizarAvisos(); }));
    m_observacoes.push_back(
        c.codigoTributacaoNacionalIss.listen([this](const QString&) { _renderizarAvisos(); }));
    m_observacoes.push_back(c.salvando.listen([this](bool sim) { m_salvar->setLoading(sim); }));
    m_observacoes.push_back(c.erro.listen([this](const QString&) { _renderizarErro(); }));

    // Draws the current state once; the listeners above handle what changes from here on.
    m_barra->setTitulo(c.id.get() ? QStringLiteral("Editar serviço") : QStringLiteral("Novo serviço"));
    m_codigos->setCurrentIndex(c.tabelasCarregadas.get() ? indiceCamposDeCodigo : indiceCarregandoTabelas);
    m_salvar->setLoading(c.salvando.get());
    _renderizarAvisos();
    _renderizarErro();
}

void ServicoFormPage::_renderizarAvisos()
{
    // Reads both code fields on every call, whichever of them changed, so both must have been
    // built. While a table is empty its warning stays hidden.
    m_avisoNbs->setVisible(
        ServicoFormController::foraDaTabela(m_nbs->lineEdit()->text(), m_controller->itensNbs.get()));
    m_avisoCtribnac->setVisible(ServicoFormController::foraDaTabela(m_ctribnac->lineEdit()->text(),
                                                                    m_controller->itensCtribnac.get()));
}

void ServicoFormPage::keyPressEvent(QKeyEvent* event)
{
    // The title bar's back action, from the keyboard. An Escape that an open
    // options panel took (to close itself) never gets here.
    if (event->key() == Qt::Key_Escape) {
        // Accepted so that the key does not travel on to the parent widgets, where it could
        // trigger a second action.
        event->accept();
        _fechar();
        return;
    }
    QWidget::keyPressEvent(event);
}

// std::exchange tests the flag and sets it in one step, so a later show leaves the focus where the
// user had it.
void ServicoFormPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The keyboard starts in the first field, once.
    if (!std::exchange(m_focoInicial, true))
        m_descricao->setFocus(Qt::OtherFocusReason);
}

void ServicoFormPage::_renderizarErro()
{
    if (m_erro) {
        // deleteLater acts only once control returns to the event loop, so the old message is
        // hidden at once; otherwise it could show beside its replacement.
        m_erro->hide();
        m_erro->deleteLater();
        m_erro = nullptr;
    }
    const QString& texto = m_controller->erro.get();
    // The container is reached through its layout. It is hidden together with its content, and an
    // empty error ends here without building a new message.
    m_erroLayout->parentWidget()->setVisible(!texto.isEmpty());
    if (texto.isEmpty())
        return;
    m_erro = new AppErrorState(texto, std::nullopt, {}, m_erroLayout->parentWidget());
    m_erro->setObjectName(QStringLiteral("erroServicoState"));
    m_erroLayout->addWidget(m_erro);
}

// Takes the texts from the widgets, because typing does not change the controller's values.
ServicoCadastro::Textos ServicoFormPage::_textosDoFormulario() const
{
    ServicoCadastro::Textos textos;
    textos.descricao = m_descricao->text();
    textos.codigoNbs = m_nbs->lineEdit()->text();
    textos.codigoTributacaoNacionalIss = m_ctribnac->lineEdit()->text();
    textos.valorPadrao = m_valor->text();
    return textos;
}

void ServicoFormPage::_salvar()
{
    // Ignores a second request while a save is running, which for a new service could otherwise
    // insert it twice.
    if (m_controller->salvando.get())
        return;
    // Every field shows its own message, not only the first one that fails.
    bool valido = m_descricao->validar();
    // validar() stands left of && so that it always runs. If the description fails, `valido` is
    // already false, yet the NBS field is still checked and shows its message; the result stays
    // false.
    valido = m_nbs->validar() && valido;
    valido = m_ctribnac->validar() && valido;
    valido = m_valor->validar() && valido;
    if (!valido)
        return;
    // Must precede salvar, which reads the controller's values and would otherwise store what they
    // held before the user's edits.
    m_controller->copiarTextos(_textosDoFormulario());
    // The page may be closed before the answer arrives; the guarded pointer then reads as null and
    // the callback does nothing.
    const QPointer<ServicoFormPage> self(this);
    m_controller->salvar([self](bool ok) {
        // On failure the form stays open with its texts, and the message arrives through the
        // `erro` listener.
        if (!self || !ok)
            return;
        // Shown before closing, while the page it is given still exists.
        SnackBar::show(self, QStringLiteral("Serviço salvo com sucesso."));
        self->_fechar();
    });
}

void ServicoFormPage::_fechar()
{
    // The callback is optional, and no result is handed over: the empty QVariant is the same
    // whether the user saved or went back.
    if (m_rota.fechar)
        m_rota.fechar(QVariant());
}
