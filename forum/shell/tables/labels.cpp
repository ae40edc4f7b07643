/*
 * Keeps the forum's texts in four languages and gives each page a label dictionary without storing
 * the texts afresh each time. NewLabelDictionary attaches a page to a prebuilt table and records
 * in LabelLanguages which one it took. ChangeLabelLanguage uses that record to move the page to
 * the table of one more language, or stores the texts one by one when no prebuilt table matches.
 * Both find tables through SharedLabels, so the record must always name a pair that exists there
 * while its known flag is true.
 */
#include "forum/shell/tables/labels.h"

#include <array>
#include <map>
#include <utility>

#include "platform/scripting/dictionary.h"

namespace tolva {

namespace {

// id, English, French, German, Spanish
constexpr std::array<LabelRow, 75> kLabels{{
    {"1", "The DataBase is not available. Please, try later.",
     "La base de données n'est pas disponible. Veuillez réessayer plus tard.",
     "Die Datenbank ist nicht verfügbar. Bitte versuchen Sie es später noch einmal.",
     "La base de datos no está disponible. Por favor, inténtelo más tarde."},
    {"10", "Open Forum Error : ID Forum cannot be empty!",
     "Erreur d'ouverture du forum : l'ID du forum ne peut pas être vide !",
     "Fehler beim Öffnen des Forums : Die Forums-ID darf nicht leer sein!",
     "Error al abrir el foro : ¡el ID del foro no puede estar vacío!"},
    {"11", "Open Forum Error : Record not found!",
     "Erreur d'ouverture du forum : enregistrement introuvable !",
     "Fehler beim Öffnen des Forums : Datensatz nicht gefunden!",
     "Error al abrir el foro : ¡registro no encontrado!"},
    {"12", "Open Forum Error : This forum is inactive",
     "Erreur d'ouverture du forum : ce forum est inactif",
     "Fehler beim Öffnen des Forums : Dieses Forum ist inaktiv",
     "Error al abrir el foro : este foro está inactivo"},
    {"13", "This forum has neither files room, nor discussion room!",
     "Ce forum n'a ni salle de fichiers, ni salle de discussion !",
     "Dieses Forum hat weder einen Dateiraum noch einen Diskussionsraum!",
     "¡Este foro no tiene ni sala de ficheros, ni sala de discusión!"},
    {"14", "Cannot delete this file.",
     "Impossible de supprimer ce fichier.",
     "Diese Datei kann nicht gelöscht werden.",
     "No se puede borrar este fichero."},
    {"15", "Are you sure you want to delete ?",
     "Êtes-vous sûr de vouloir supprimer ?",
     "Wollen Sie wirklich löschen ?",
     "¿Está seguro de que desea borrar?"},
    {"17", "This file is not accessible.",
     "Ce fichier est inaccessible.",
     "Diese Datei ist nicht zugänglich.",
     "Este fichero no está accesible."},
    {"18", "You must provide a file",
     "Vous devez indiquer un fichier",
     "Sie müssen eine Datei angeben",
     "Debe indicar un fichero"},
    {"19", "Size cannot be null or/and link cannot be empty.",
     "La taille ne peut pas être nulle et/ou le lien ne peut pas être vide.",
     "Die Größe darf nicht null und/oder der Link nicht leer sein.",
     "El tamaño no puede ser nulo y/o el enlace no puede estar vacío."},
    {"20", "A file of the same name already exists.",
     "Un fichier portant le même nom existe déjà.",
     "Eine Datei mit demselben Namen existiert bereits.",
     "Ya existe un fichero con el mismo nombre."},
    {"21", "The server could not warn ",
     "Le serveur n'a pas pu prévenir ",
     "Der Server konnte nicht benachrichtigen: ",
     "El servidor no pudo avisar a "},
    {"22", "\nthat you answered his message.",
     "\nque vous avez répondu à son message.",
     "\ndass Sie auf seine Mitteilung geantwortet haben.",
     "\nque usted ha respondido a su mensaje."},
    {"23", "The file could not be uploaded because of the directory is invalid or doesn't exist.",
     "Le fichier n'a pas pu être envoyé car le répertoire est invalide ou n'existe pas.",
     "Die Datei konnte nicht hochgeladen werden, weil das Verzeichnis ungültig ist oder nicht existiert.",
     "No se pudo subir el fichero porque el directorio no es válido o no existe."},
    {"50", "You must provide a file name or a link.",
     "Vous devez indiquer un nom de fichier ou un lien.",
     "Sie müssen einen Dateinamen oder einen Link angeben.",
     "Debe indicar un nombre de fichero o un enlace."},
    {"51", "You must provide a Subject",
     "Vous devez indiquer un Sujet",
     "Sie müssen einen Betreff angeben",
     "Debe indicar un Asunto"},
    {"52", "You must provide a Body",
     "Vous devez indiquer un Texte",
     "Sie müssen einen Text angeben",
     "Debe indicar un Texto"},
    {"53", "There is(are)", "Il y a", "Es gibt", "Hay"},
    {"54", "character(s) over the limit.",
     "caractère(s) en trop.",
     "Zeichen zu viel.",
     "carácter(es) de más."},
    {"55", "You must provide a Description",
     "Vous devez indiquer une Description",
     "Sie müssen eine Beschreibung angeben",
     "Debe indicar una Descripción"},
    {"100", "No default room.", "Pas de salle par défaut.", "Kein Standardraum.", "No hay sala por defecto."},
    {"101", "Upload...", "Envoi...", "Hochladen...", "Subiendo..."},
    {"102", "Download : right click 'Save Target As'",
     "Télécharger : clic droit 'Enregistrer la cible sous'",
     "Herunterladen : Rechtsklick 'Ziel speichern unter'",
     "Descargar : clic derecho 'Guardar destino como'"},
    {"103", "Download file", "Télécharger le fichier", "Datei herunterladen", "Descargar fichero"},
    {"200", "New File", "Nouveau Fichier", "Neue Datei", "Nuevo Fichero"},
    {"201", "New Subject", "Nouveau Sujet", "Neues Thema", "Nuevo Asunto"},
    {"202", "Send", "Envoyer", "Senden", "Enviar"},
    {"203", "Reply", "Répondre", "Antworten", "Responder"},
    {"204", "Delete", "Supprimer", "Löschen", "Borrar"},
    {"205", "Number", "Nombre", "Nummer", "Número"},
    {"206", "Close", "Fermer", "Schließen", "Cerrar"},
    {"207", "Room", "Salle", "Raum", "Sala"},
    {"300", "File", "Fichier", "Datei", "Fichero"},
    {"301", "Subject", "Sujet", "Betreff", "Asunto"},
    {"302", "Author", "Auteur", "Autor", "Autor"},
    {"303", "Date", "Date", "Datum", "Fecha"},
    {"304", "subjects", "sujets", "Themen", "asuntos"},
    {"305", "answer", "réponse", "Antwort", "respuesta"},
    {"306", "answers", "réponses", "Antworten", "respuestas"},
    {"307", "file", "fichier", "Datei", "fichero"},
    {"308", "files", "fichiers", "Dateien", "ficheros"},
    {"309", "Search :", "Rechercher :", "Suchen :", "Buscar :"},
    {"400", "Author", "Auteur", "Autor", "Autor"},
    {"401", "Date", "Date", "Datum", "Fecha"},
    {"402", "Description", "Description", "Beschreibung", "Descripción"},
    {"403", "File", "Fichier", "Datei", "Fichero"},
    {"404", "Size (Kb)", "Taille (Ko)", "Größe (KB)", "Tamaño (Kb)"},
    {"405", "Link", "Lien", "Link", "Enlace"},
    {"406", "Subject", "Sujet", "Betreff", "Asunto"},
    {"407", "Or", "Ou", "Oder", "O"},
    {"408", "Email Notification", "Notification par email", "E-Mail-Benachrichtigung", "Notificación por correo"},
    {"409", "Attachment", "Pièce jointe", "Anhang", "Adjunto"},
    {"410", "Expand", "Déplier", "Aufklappen", "Desplegar"},
    {"411", "Collapse", "Replier", "Zuklappen", "Plegar"},
    {"412", "Read", "Lire", "Lesen", "Leer"},
    {"413", "Previous", "Précédent", "Zurück", "Anterior"},
    {"414", "Next", "Suivant", "Weiter", "Siguiente"},
    {"415", "Moderator", "Modérateur", "Moderator", "Moderador"},
    {"416", "Click here to accept or delete the message.",
     "Cliquez ici pour accepter ou supprimer le message.",
     "Klicken Sie hier, um die Mitteilung anzunehmen oder zu löschen.",
     "Pulse aquí para aceptar o borrar el mensaje."},
    {"417", "Click here to view the forum.",
     "Cliquez ici pour voir le forum.",
     "Klicken Sie hier, um das Forum anzuzeigen.",
     "Pulse aquí para ver el foro."},
    {"418", "Message waiting for approval",
     "Message en attente d'approbation",
     "Warten auf Billigung der Mitteilung",
     "Mensaje en espera de aprobación"},
    {"419", "File waiting for approval",
     "Fichier en attente d'approbation",
     "Warten auf Billigung der Datei",
     "Fichero en espera de aprobación"},
    {"420", "Your post was sent to the moderator: it will be shown once approved.",
     "Votre message a été envoyé au modérateur du forum : il sera affiché après approbation.",
     "Ihr Beitrag wurde an den Moderator des Forums geschickt: er wird nach der Freigabe angezeigt.",
     "Su mensaje ha sido enviado al moderador del foro: se mostrará cuando sea aprobado."},
    {"421", "Click here to accept or delete the message.",
     "Cliquez ici pour accepter ou supprimer le message.",
     "Klicken Sie hier, um die Mitteilung anzunehmen oder zu löschen.",
     "Pulse aquí para aceptar o borrar el mensaje."},
    {"422", "Click here to view the forum.",
     "Cliquez ici pour voir le forum.",
     "Klicken Sie hier, um das Forum anzuzeigen.",
     "Pulse aquí para ver el foro."},
    {"1005", "Cannot upload this file.",
     "Impossible d'envoyer ce fichier.",
     "Diese Datei kann nicht hochgeladen werden.",
     "No se puede subir este fichero."},
    {"1010", "Unauthorized file.", "Fichier non autorisé.", "Nicht zugelassene Datei.", "Fichero no autorizado."},
    {"1015", "File cannot be processed.",
     "Le fichier ne peut pas être traité.",
     "Die Datei kann nicht verarbeitet werden.",
     "El fichero no se puede procesar."},
    {"1040", "File not found.\nIt has been moved or removed",
     "Fichier introuvable.\nIl a été déplacé ou supprimé",
     "Datei nicht gefunden.\nSie wurde verschoben oder entfernt",
     "Fichero no encontrado.\nHa sido movido o borrado"},
    {"1105", "File size exceeds upper limit.",
     "La taille du fichier dépasse la limite autorisée.",
     "Die Dateigröße überschreitet die Obergrenze.",
     "El tamaño del fichero supera el límite."},
    {"1120", "Cannot save file.",
     "Impossible d'enregistrer le fichier.",
     "Die Datei kann nicht gespeichert werden.",
     "No se puede guardar el fichero."},
    {"1125", "Path is not a virtual path.",
     "Le chemin n'est pas un chemin virtuel.",
     "Der Pfad ist kein virtueller Pfad.",
     "La ruta no es una ruta virtual."},
    {"1135", "Directory's name is invalid or does not exist.",
     "Le nom du répertoire est invalide ou n'existe pas.",
     "Der Name des Verzeichnisses ist ungültig oder existiert nicht.",
     "El nombre del directorio no es válido o no existe."},
    {"1140", nullptr, nullptr, "Sie haben keine Zieldatei angegeben.", nullptr},
    {"9999", "Information", "Information", "Information", "Información"},
}};

}  // namespace

// A view of the constant array, valid as long as the process runs; nothing is copied.
std::span<const LabelRow> ForumLabelRows() { return kLabels; }

// Picks one text column by language code and then runs a single loop for all languages. Codes are
// compared exactly, so "fr" matches nothing and the dictionary stays as it was. A new language
// needs a branch here, a column in LabelRow and an entry in kLanguages.
void LoadLabels(Dictionary& labels, const std::string& language) {
    // A pointer to a member of LabelRow: it names the column, and row.*column reads that column
    // from each row.
    const char* LabelRow::*column = nullptr;
    if (language == "FR") column = &LabelRow::fr;
    else if (language == "EN") column = &LabelRow::en;
    else if (language == "SP") column = &LabelRow::sp;
    else if (language == "DE") column = &LabelRow::de;
    else return;
    for (const LabelRow& row : kLabels) {
        // A missing text is skipped, so whatever the dictionary already holds for that id stays.
        // Id 1140 has a text in German alone: loading "EN" over "DE" keeps the German one, while
        // "EN" on its own has no entry for it.
        if (const char* text = row.*column) labels.Set(row.id, Variant(text));
    }
}

namespace {

// Must list the same codes as LoadLabels. A code present here but unknown there would get a table
// without its texts, and ChangeLabelLanguage would still treat the change as done.
const char* const kLanguages[] = {"EN", "FR", "DE", "SP"};

// Tells whether SharedLabels has tables for the code. The empty text is not a language, though it
// stands for "none" in the table keys.
bool IsLanguage(const std::string& code) {
    for (const char* known : kLanguages)
        if (code == known) return true;
    return false;
}

// Every table a page can start from or move to by one more language: none,
// one language, and one language over another. Built once, never destroyed.
const Dictionary& SharedLabels(const LabelLanguages& held) {
    // C++ runs the initialiser of a local static once, even when several threads arrive together,
    // and the others wait for it. Afterwards the map and its tables are only read, so no lock is
    // needed.
    static const std::map<std::pair<std::string, std::string>, const Dictionary*>* const tables = [] {
        // The key is the pair of first and second language, with empty text where there is none.
        // Four languages give 1 empty table, 4 single ones and 4 x 3 = 12 of one over another, 17
        // in all.
        auto* all = new std::map<std::pair<std::string, std::string>, const Dictionary*>();
        (*all)[{"", ""}] = new Dictionary();
        for (const char* first : kLanguages) {
            auto* one = new Dictionary();
            LoadLabels(*one, first);
            (*all)[{first, ""}] = one;
            for (const char* second : kLanguages) {
                // No table for a language over itself: it would equal the single one, and
                // ChangeLabelLanguage returns before it could ask for such a pair.
                if (std::string(first) == second) continue;
                auto* two = new Dictionary();
                // The order of the two loads matters, as the second replaces the texts of the
                // first but leaves ids it has no text for. So "DE" then "EN" and "EN" then "DE"
                // are different tables: they differ in the language shown.
                LoadLabels(*two, first);
                LoadLabels(*two, second);
                (*all)[{first, second}] = two;
            }
        }
        return all;
    }();
    // at() throws for a pair that was not built, such as an unknown code or the same language
    // twice. The callers keep to this by checking codes with IsLanguage and by filling second only
    // with a language other than first.
    return *tables->at({held.first, held.second});
}

}  // namespace

// Overwrites held completely, whatever it contained, so that it describes the dictionary returned.
// The caller must keep the two together and pass both to ChangeLabelLanguage.
std::shared_ptr<Dictionary> NewLabelDictionary(const std::string& language, LabelLanguages& held) {
    // An unknown code is recorded as no language, which leads to the empty table; known goes back
    // to true by its default. Without this check SharedLabels would throw for a code such as "IT".
    held = LabelLanguages{IsLanguage(language) ? language : std::string(), std::string()};
    auto labels = std::make_shared<Dictionary>();
    // Takes over the contents of the shared table for this page's own dictionary object, so later
    // changes by the page stay with that page.
    labels->ShareContentsOf(SharedLabels(held));
    return labels;
}

// Follows the languages in the order they are set. Starting from none, "FR" gives the pair FR and
// empty, then "EN" gives FR and EN, both shared tables. A third language such as "DE" finds both
// places taken, so its texts are stored one by one. The same happens when the page has changed a
// label itself: its contents no longer match the shared table, and moving to another one would
// lose that change.
void ChangeLabelLanguage(Dictionary& labels, LabelLanguages& held, const std::string& language) {
    if (!IsLanguage(language)) return;
    // Untouched since it took a shared table: it takes the table of one
    // more language where there is one.
    if (held.known && labels.SharesContentsWith(SharedLabels(held))) {
        // The language set last, whose texts lie on top. With FR and EN held, "EN" changes
        // nothing, but "FR" goes on, because English texts now cover the French ones.
        const std::string& last = held.second.empty() ? held.first : held.second;
        if (language == last) return;   // a language stored again over itself changes nothing
        // The first free place, or second when both are taken. It is a reference into held, so the
        // assignment below updates the record that SharedLabels then reads; the record must change
        // before the lookup.
        std::string& slot = held.first.empty() ? held.first : held.second;
        if (slot.empty()) {
            slot = language;
            labels.ShareContentsOf(SharedLabels(held));
            return;
        }
    }
    // From here the record no longer describes the contents, so it must not lead to a shared table
    // again. Later changes of language all store their texts one by one, until NewLabelDictionary
    // fills the record anew.
    held.known = false;
    LoadLabels(labels, language);
}

}  // namespace tolva
