#pragma once

#include "services/tabelas/BuscaTabela.h"
#include "services/tabelas/ItemTabela.h"
#include "ui/mixins/Observable.h"
#include "ui/widgets/AppTextField.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

class QLineEdit;
class QListWidget;
class QToolButton;

// A text field that offers the entries of an official code table (NBS, the
// national tax codes) matching what is typed, in a list under the field
// ("autocompleteOpcoes", a child of the window). Choosing an option leaves
// its code in the field and tells textoAlterado; a clear button
// ("autocompleteLimparButton") shows while the field is not empty.
class TabelaAutocompleteField final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int maximoDeOpcoes = BuscaTabela::maximoDeResultados;
    static constexpr int alturaMaximaDoPainel = 280;

    explicit TabelaAutocompleteField(const QString& label, QLineEdit* controller = nullptr,
                                     QWidget* parent = nullptr);
    ~TabelaAutocompleteField() override;

    // "codigo — descricao" of what the table's search (BuscaTabela) finds
    // for the text.
    static QStringList opcoes(const BuscaTabela& busca, const QString& texto);
    // What an option puts in the field: the text before the first " — ".
    static QString codigoDaOpcao(const QString& opcao);

    void setItens(const QList<ItemTabela>& itens);
    // Follows the controller's table; the subscription ends with the field.
    void observarItens(Observable<QList<ItemTabela>>& itens);

    AppTextField* campo() const { return m_campo; }
    QLineEdit* lineEdit() const { return m_campo->lineEdit(); }
    void setHint(const QString& hint) { m_campo->setHint(hint); }
    void setValidator(AppTextField::Validador validador) { m_campo->setValidator(std::move(validador)); }
    bool validar() { return m_campo->validar(); }
    std::optional<QString> erro() const { return m_campo->erro(); }

    // The options panel (nullptr before it was first needed).
    QListWidget* painelOpcoes() const;
    bool painelVisivel() const;
    // Chooses an option as a click on its row would.
    void selecionar(const QString& opcao);

Q_SIGNALS:
    void textoAlterado(const QString& texto);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _aoEditar(const QString& texto);
    void _atualizarOpcoes();
    void _posicionarPainel();
    void _fecharPainel();
    void _atualizarLimpar();

    AppTextField* m_campo;
    QToolButton* m_limpar;
    BuscaTabela m_busca;
    QPointer<QListWidget> m_painel;
    Subscription m_inscricaoItens;
};
