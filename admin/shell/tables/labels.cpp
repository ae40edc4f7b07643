/*
 * Holds the administration's texts in four languages and copies one language of them into a label
 * dictionary. Two tables feed that dictionary, and their ids do not overlap, so neither load
 * overwrites a text of the other. LoadAdminLabels turns the language code into a pointer to one
 * column and then runs over both tables with it; pages afterwards look a text up by its id, with
 * no knowledge of the language. A new text needs all four columns and a larger size on its array,
 * because a size larger than the number of rows compiles and leaves null texts at the end.
 */
#include "admin/shell/tables/labels.h"

#include <array>

#include "platform/scripting/dictionary.h"

namespace tolva {

namespace {

// id, English, French, German, Spanish; the order in which they are loaded.
constexpr std::array<AdminLabelRow, 55> kLabels{{
    {"1", "The DataBase is not available. Please try later.",
     "La base de données est inaccessible. Essayez plus tard, merci.",
     "Die Datenbank ist nicht zugänglich. Versuchen Sie es später erneut, danke.",
     "La base de datos no es accesible. Intente más tarde, gracias."},
    {"2", "Cannot delete this element.", "L'application ne parvient pas à supprimer l'élément.",
     "Es gelingt der Anwendung nicht, das Element zu löschen.", "La aplicación no llega a suprimir el elemento."},
    {"3", "Cannot create or delete a folder.",
     "L'application ne parvient pas à créer ou supprimer un répertoire.",
     "Es gelingt der Anwendung nicht, ein Verzeichnis zu schaffen oder zu löschen.",
     "La aplicación no llega a crear o suprimir un fichero."},
    {"50", "New", "Nouveau", "Neu", "Nuevo"},
    {"51", "Search", "Rechercher", "Suchen", "Rebuscar."},
    {"52", "Save", "Enregistrer", "Speichern", "Registrar"},
    {"53", "Delete", "Supprimer", "Löschen", "Suprimir"},
    {"54", "Preview", "Aperçu", "Ansicht", "Idea de conjunto"},
    {"55", "File", "Fichiers", "Dateien", "Ficheros"},
    {"56", "Discussion", "Discussions", "Diskussionen", "Discsusiones"},
    {"57", "Templates", "Gabarits", "Modelle", "Plantillas"},
    {"58", "Create a new Forum", "Crée un nouveau forum", "Schafft ein neues Forum", "Crea un nuevo foro"},
    {"59", "Save the Forum", "Enregistre le forum", "Speichert das Forum", "Registra el nuevo foro"},
    {"60", "Preview of this Forum", "Visualisation du forum", "Ansicht des Forums", "Visualización del foro"},
    {"61", "Add a new Discussion Room", "Ajoute un espace de discussions", "Fügt einen Diskussionsplatz hinzu",
     "Añade un espacio de discusiones"},
    {"62", "Add a new File Room", "Ajoute un espace de fichiers", "Löscht einen Dateiplatz",
     "Añade un espacio de ficheros"},
    {"63", "Delete this Forum", "Supprime ce forum", "Löscht dieses Forum", "Suprime este foro"},
    {"64", "Manage", "Administrer", "Verwalten", "Administrar"},
    {"65", "Manage this forum", "Administrer ce forum", "Dieses forum verwalten", "Administrar este foro"},
    {"100", "Title", "Titre", "Titel", "Título"},
    {"101", "Status", "Statut", "Status", "Estatuto"},
    {"102", "Template", "Gabarit", "Modell", "Plantilla"},
    {"103", "Rooms", "Espaces", "Plätze", "Espacios"},
    {"107", "Default", "Défaut", "Vorgabe", "Defecto"},
    {"108", "Title", "Titre", "Titel", "Título"},
    {"109", "Type", "Type", "Typ", "Tipo"},
    {"110", "Address", "Adresse", "Adresse", "Dirección"},
    {"111", "Moderator", "Moderateur", "Moderator", "Regulador"},
    {"200", "Title", "Titre", "Titel", "Título"},
    {"201", "Created", "Créé le", "Geschaffen am", "Creado el"},
    {"202", "Status", "Statut", "Status", "estatuto"},
    {"203", "Forum", "Forum", "Forum", "Foro"},
    {"204", "Forums", "Forums", "Foren", "Forums"},
    {"205", "All", "Tous", "Alle", "Todos"},
    {"250", "Files Room", "Espace de Fichiers", "Dateiplatz", "Espacio de ficheros"},
    {"251", "Discussion Room", "Espace de Discussion", "Diskussionsplatz", "Espacio de discusión"},
    {"254", "Close", "Close", "Geschlossen", "Cerrada"},
    {"255", "Default Room", "Espace de discussion", "Diskussionsplatz", "Espacio de discusión"},
    {"300", "You must provide a title.", "Vous devez renseigner un titre.", "Sie müssen einen Titel angeben.",
     "Debe usted dar un título"},
    {"1001", "New", "Nouveau", "Neu", "Nuevo"},
    {"1002", "Save", "Enregistrer", "Speichern", "Registrar"},
    {"1003", "Delete", "Supprimer", "Löschen", "Suprimir"},
    {"1004", "Name", "Nom", "Name", "Nombre"},
    {"1005", "Template", "Gabarit", "Modell", "Plantilla"},
    {"1006", "Templates", "Gabarits", "Modelle", "Plantillas"},
    {"1007", "Path", "Chemin", "Pfad", "Camino"},
    {"1008", "Forum(s) use(s) this template.", "Forum(s) utilise(nt) ce gabarit.",
     "Foren (Forum) benutzen (benutzt) dieses Modell.", "Foro (forums) utiliza(n) esa plantilla"},
    {"1009", "Are you sure you want to delete ?", "Etes vous sûr de vouloir supprimer ?",
     "Wollen Sie dieses Element wirklich löschen ?", " ¿Está seguro usted de querer suprimir?"},
    {"1011", "New template", "Nouveau gabarit", "Neues Modell", "Nueva plantilla"},
    {"1012", "Save the template", "Sauve le gabarit", "Speichert das Modell", "Salva la plantilla"},
    {"1013", "Delete the template", "Supprime le gabarit", "Löscht das Modell", "Suprime la plantilla"},
    {"1014", "You must provide a name.", "Vous devez renseigner un nom.", "Sie müssen einen Namen angeben.",
     "Debe usted dar un nombre"},
    {"1015", "There is no template associated with this forum.", "Il n\\'y a pas de gabarit associé à ce forum.",
     "Es gibt kein Modell für dieses Forum.", "No hay plantilla asociada a este foro"},
    {"9000", "Authentication required.", "Authentification obligatoire.", "Authentifizierung obligatorisch.",
     "Autentificación obligatoria"},
    {"9999", "INFORMATION", "INFORMATION", "INFORMATION", "INFORMACIóN"},
}};

// Numbers the pages show that the table above has no text for: the forum
// form's title, the line of an empty list (509 then 541, one after the
// other), the room window's titles and its word on a room deleted meanwhile;
// and 4, the error page of a save that could not be stored. Page text only,
// as 2 and 3 are.
constexpr std::array<AdminLabelRow, 9> kOwnLabels{{
    {"4", "Cannot save this element.", "L'application ne parvient pas à enregistrer l'élément.",
     "Es gelingt der Anwendung nicht, das Element zu speichern.", "La aplicación no llega a registrar el elemento."},
    {"502", "Forum properties", "Propriétés du forum", "Forumeigenschaften", "Propiedades del foro"},
    {"509", "No entry", "Aucun élément", "Kein Eintrag", "Ningún elemento"},
    {"529", "New discussion room", "Nouvel espace de discussion", "Neuer Diskussionsplatz",
     "Nuevo espacio de discusión"},
    {"530", "Discussion room", "Espace de discussion", "Diskussionsplatz", "Espacio de discusión"},
    {"537", "New file room", "Nouvel espace de fichiers", "Neuer Dateiplatz", "Nuevo espacio de ficheros"},
    {"538", "File room", "Espace de fichiers", "Dateiplatz", "Espacio de ficheros"},
    {"541", " to show.", " à afficher.", " vorhanden.", " que mostrar."},
    {"542", "This room no longer exists.", "Cet espace n'existe plus.", "Dieser Platz existiert nicht mehr.",
     "Este espacio ya no existe."},
}};

}  // namespace

// Returns the first table only: the 55 rows of kLabels, without the nine of kOwnLabels. A caller
// that needs each id a page can show has to read the loaded dictionary instead. The span refers to
// constant data that lives as long as the program, so the caller may keep it and has nothing to
// free.
std::span<const AdminLabelRow> AdminLabelRows() { return kLabels; }

// Fills the dictionary with one language: with FR, id 50 becomes Nouveau and id 52 Enregistrer.
// The Language setter calls this on the dictionary already in use, so a change of language
// replaces the texts under the same ids and the keys stay as they were. The setter has stored the
// new code before the call, which means that after an unknown code the stored language and the
// loaded texts can differ.
void LoadAdminLabels(Dictionary& labels, const std::string& language) {
    // A pointer to a member, not to a text: it names the column once, and each row is then read
    // through it, so the loops need no test of the language.
    const char* AdminLabelRow::*column = nullptr;
    // The codes are compared exactly, so fr or a code with a trailing blank is unknown. Spanish is
    // SP here, not the ISO code ES. An unknown code returns before the first Set, so the
    // dictionary keeps what it held: the previous language, or nothing if none was loaded.
    if (language == "FR") column = &AdminLabelRow::fr;
    else if (language == "EN") column = &AdminLabelRow::en;
    else if (language == "SP") column = &AdminLabelRow::sp;
    else if (language == "DE") column = &AdminLabelRow::de;
    else return;
    // The rows go in by table order, which is not numeric overall once the second table follows:
    // id 4 comes after id 9999.
    for (const AdminLabelRow& row : kLabels) labels.Set(row.id, Variant(row.*column));
    // Uses the same column, so both halves of a text made from two ids are in one language: 509
    // and 541 give No entry to show. in English and Aucun élément à afficher. in French. The
    // second half brings its own leading blank, which must stay in the table.
    for (const AdminLabelRow& row : kOwnLabels) labels.Set(row.id, Variant(row.*column));
}

}  // namespace tolva
