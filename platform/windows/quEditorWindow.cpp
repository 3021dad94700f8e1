/*
 * Holds the editor's main window and the factory that makes it in function-local statics, built on
 * first use. quCreateEditorForms asks the factory registered through quSetEditorFormsFactory for
 * the window when one is set, else it builds the stub, so registration has to come first. ORVMain
 * hands back whatever that call stored.
 */
#include "quEditorWindow.h"

#include <QPointer>

#include "orvWindowServices.h"

namespace {

// Cleared by itself when its owner frees the window.
QPointer<quEditorWindow>& EditorMain() {
  static QPointer<quEditorWindow> main;
  return main;
}

quEditorFormsFactory& Factory() {
  static quEditorFormsFactory factory;
  return factory;
}

}  // namespace

quEditorWindow::quEditorWindow(QWidget* owner, const char* name, const char* caption, int clientWidth,
                               int clientHeight)
    : TForm(owner, name, caption, clientWidth, clientHeight) {}

void quEditorWindow::SetReportDirectory(ZdString folder) { sReportDirectory = std::move(folder); }

quEditorStub::quEditorStub(QWidget* owner)
    : quEditorWindow(owner, "ORVMain", "Quenda Data Dictionary Editor", 640, 480) {}

bool quEditorStub::OpenDD(QObject* /*sender*/, const char* /*qddPath*/, const char* /*databasePath*/) {
  orvGetWindowServices().MessageBox("The data dictionary editor is not available in this version of Quenda.",
                                    "Data Dictionary", orvButtons::OK);
  return false;
}

quEditorWindow* ORVMain() { return EditorMain(); }

void quCreateEditorForms(QWidget* owner) {
  // An empty std::function tests false, so registering an empty factory also falls back to the
  // stub.
  EditorMain() = Factory() ? Factory()(owner) : new quEditorStub(owner);
}

void quSetEditorFormsFactory(quEditorFormsFactory factory) { Factory() = std::move(factory); }
