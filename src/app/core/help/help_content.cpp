/*
 * Holds help texts in Spanish and English and hands them out as three read-only objects: one for
 * workers, one for admins and one for the screen around them. Each accessor builds its object on
 * the first call and returns the same one from then on. No language is chosen while building:
 * every text carries both wordings and the caller picks one through resolve or resolveExactly, so
 * a change of language needs no rebuild. The builders are plain data entry, so the rules to keep
 * concern order, paired wordings and advice repeated in several places.
 */
#include "help/help_content.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

// Pairs the two wordings of one text, Spanish first. Both arguments have the same type, so swapped
// wordings would compile and show readers the wrong language. The bytes are decoded as UTF-8; the
// literals must be compiled as UTF-8 too, or "guía" and "¿" come out garbled.
HelpLocalizedText T(const char* es, const char* en)
{
    return HelpLocalizedText {QString::fromUtf8(es), QString::fromUtf8(en)};
}

// Fills the worker's content and returns it by value; workerHelpContent keeps the one copy. Guides
// and questions are appended one at a time, so their order in the lists is the order of the
// statements here, and moving a block moves the entry.
HelpRoleContent buildWorker()
{
    HelpRoleContent c;
    c.icon = HelpIcon::person;
    c.label = T("Ayuda para trabajador", "Worker help");
    c.title = T("Todo lo esencial para fichar con seguridad", "Everything essential to clock in with confidence");
    // Long texts are written as neighbouring literals, which the compiler joins with nothing
    // between them. Each piece therefore ends with its own space: "revisar " and "horas" give
    // "revisar horas". The one comma between the two groups separates Spanish from English;
    // without it T would receive a single argument and not compile.
    c.intro = T("Esta guía reúne los pasos más importantes para entrar, salir, revisar "
                "horas y resolver incidencias típicas sin perder tiempo.",
                "This guide gathers the most important steps to clock in, clock out, "
                "review hours and solve typical issues without wasting time.");
    // The three lines sum up the guides below: the first stands for clocking in and out, the
    // second for location, the third for both reports and profile. A guide added or dropped may
    // need a change here.
    c.highlights = {T("Entrada, salida y cronómetro diario.", "Clock-in, clock-out and daily timer."),
                    T("Ubicación, zona de trabajo y alertas.", "Location, work zone and alerts."),
                    T("Horas trabajadas, reportes y perfil.", "Worked hours, reports and profile.")};
    // The values of a guide go in by position: icon, title, summary, the list of steps, and a flag
    // at the end. INICIAR, FINALIZAR, START and FINISH are typed into the text, not taken from the
    // button labels, so a renamed button has to be followed here by hand in both languages.
    c.guides.append(HelpGuideItem {HelpIcon::playCircle,
                                   T("Fichar entrada y salida", "Clock in and clock out"),
                                   T("Usa INICIAR al comienzo de tu jornada y FINALIZAR al terminar. El "
                                     "tiempo se registra automáticamente y queda reflejado en tus reportes.",
                                     "Use START at the beginning of your shift and FINISH at the end. Time "
                                     "is recorded automatically and reflected in your reports."),
                                   {T("Confirma que has accedido con la empresa correcta y tu PIN.",
                                      "Confirm you accessed with the right company and your PIN."),
                                    T("Pulsa INICIAR al comenzar y FINALIZAR al cerrar tu jornada.",
                                      "Tap START when you begin and FINISH when your shift ends."),
                                    T("Si cierras la app, tu fichaje sigue guardado y podrás comprobarlo al "
                                      "volver a entrar.",
                                      "If you close the app, your clock-in stays stored and you can verify "
                                      "it when reopening.")},
                                   false});
    // The one worker guide whose flag is true; the admin's guide on the same subject sets it as
    // well. The two belong together: the worker is told to check the position and inform the
    // admin, and the admin's guide says what to do with such reports.
    c.guides.append(HelpGuideItem {HelpIcon::locationPin,
                                   T("Ubicación y fichajes fuera de zona", "Location and out-of-zone clock-ins"),
                                   T("La empresa puede exigir estar dentro de una zona de trabajo. Si "
                                     "fichas fuera de esa zona, el registro queda marcado para revisión.",
                                     "The company may require you to be inside a work zone. If you clock in "
                                     "outside that zone, the entry is flagged for review."),
                                   {T("Activa la localización y permite el acceso cuando la app lo "
                                      "solicite.",
                                      "Enable location and grant access when the app asks for it."),
                                    T("Si ves un aviso de fuera de zona, revisa tu posición antes de "
                                      "repetir el fichaje.",
                                      "If you see an out-of-zone warning, verify your position before "
                                      "retrying."),
                                    T("Si estabas en tu lugar de trabajo pero la app no lo refleja, informa "
                                      "a tu administrador.",
                                      "If you were at your workplace but the app says otherwise, inform "
                                      "your admin.")},
                                   true});
    // Names what the worker can expect in the reports: actual hours, billed hours, registered
    // shifts and the monthly target. The question about worked hours below points to the same
    // section, so a figure renamed or moved concerns both entries.
    c.guides.append(HelpGuideItem {HelpIcon::hoursChart,
                                   T("Ver horas trabajadas y reportes", "Review worked hours and reports"),
                                   T("En tus reportes puedes revisar horas reales, horas facturadas, "
                                     "jornadas registradas y si estás cerca de tu objetivo mensual.",
                                     "In your reports you can review actual hours, billed hours, registered "
                                     "shifts and whether you are close to your monthly target."),
                                   {T("Abre la sección de reportes para revisar tu resumen mensual y la "
                                      "evolución por semanas.",
                                      "Open the reports section to review your monthly summary and weekly "
                                      "evolution."),
                                    T("Comprueba si hay jornadas fuera de zona o días con diferencias "
                                      "llamativas.",
                                      "Check for out-of-zone shifts or days with notable differences."),
                                    T("Si detectas un dato incorrecto, comunícalo con fecha y hora "
                                      "concretas.",
                                      "If you spot an incorrect figure, report it with a specific date and "
                                      "time.")},
                                   false});
    // Two of the steps deal with a missing company or name, which the questions below take up
    // again. The biometrics step depends on the PIN: the worker should first see the PIN work, so
    // that there is another way in when biometrics fail.
    c.guides.append(HelpGuideItem {HelpIcon::accessBadge,
                                   T("Acceso, empresa y perfil", "Access, company and profile"),
                                   T("Desde tu perfil puedes ajustar recordatorios, biometría y objetivo "
                                     "mensual. Si no ves tu empresa o tu nombre, normalmente es una "
                                     "cuestión de configuración del administrador.",
                                     "From your profile you can adjust reminders, biometrics and your "
                                     "monthly target. If you cannot see your company or your name, it is "
                                     "usually an admin configuration issue."),
                                   {T("Verifica primero que has elegido la empresa correcta en la pantalla "
                                      "inicial.",
                                      "First verify that you selected the correct company on the initial "
                                      "screen."),
                                    T("Si tu nombre no aparece, pide al administrador que revise tu alta y "
                                      "tu empresa asignada.",
                                      "If your name does not appear, ask the admin to review your worker "
                                      "profile and assigned company."),
                                    T("Usa biometría solo después de comprobar que tu PIN funciona "
                                      "correctamente.",
                                      "Use biometrics only after confirming that your PIN works "
                                      "correctly.")},
                                   false});
    // A question holds just two texts, the question and its answer, each in both languages. The
    // answer starts with what the worker can check alone, connection and app version, and only
    // then sends them to the admin.
    c.faqs.append(HelpFaqItem {
        T("No veo mi empresa en el acceso. ¿Qué hago?", "I cannot see my company on login. What should I do?"),
        T("Confirma que tienes conexión y que estás usando la app actualizada. "
          "Si sigue sin aparecer, el administrador debe revisar que la empresa "
          "exista y que estés asignado correctamente.",
          "Confirm you have connectivity and are using the latest app version. "
          "If it still does not appear, the admin should verify that the company "
          "exists and that you are assigned correctly.")});
    // Offers the worker no remedy of their own: the answer says the record may stay open and
    // leaves the review to the admin. If workers become able to close a forgotten shift
    // themselves, this answer is the one to rewrite.
    c.faqs.append(
        HelpFaqItem {T("¿Qué pasa si olvido finalizar la jornada?", "What happens if I forget to finish my shift?"),
                     T("El registro puede quedar abierto y afectar a tus horas "
                       "del día. Lo recomendable es avisar al administrador "
                       "cuanto antes para que revise ese fichaje.",
                       "The record may remain open and affect your daily hours. "
                       "The best approach is to notify your admin as soon as "
                       "possible so the clock-in can be reviewed.")});
    // Asks for date, time and approximate place because the admin needs them to find the clock-in.
    // The support checklist in buildScreenTexts asks for date and time in the same situation, so
    // keep the two requests in line.
    c.faqs.append(HelpFaqItem {
        T("La ubicación falla aunque estoy en mi puesto.", "Location fails even though I am at my workplace."),
        T("Revisa permisos de ubicación, precisión GPS y cobertura. "
          "Si el problema persiste, informa a tu administrador "
          "indicando fecha, hora y lugar aproximado.",
          "Check location permissions, GPS accuracy and coverage. If "
          "the issue persists, inform your admin with the date, time "
          "and approximate location.")});
    // Repeats in short what the reports guide above explains, for readers who go straight to the
    // questions: monthly summary, weekly evolution and registered shifts.
    c.faqs.append(HelpFaqItem {T("¿Dónde reviso mis horas trabajadas?", "Where do I review my worked hours?"),
                               T("En la sección de reportes encontrarás el resumen mensual, la "
                                 "evolución semanal y el detalle de jornadas registradas.",
                                 "In the reports section you will find your monthly summary, weekly "
                                 "evolution and the detail of registered shifts.")});
    // Covers the two things a worker can correct at the login, company and name. Anything beyond
    // that goes to the admin, whose own first question lists the same two points plus worker
    // status and PIN.
    c.faqs.append(HelpFaqItem {T("No puedo entrar con mi PIN.", "I cannot log in with my PIN."),
                               T("Comprueba que has seleccionado tu empresa y tu nombre correctos. Si "
                                 "sigue fallando, solicita al administrador que revise o restablezca tu "
                                 "acceso.",
                                 "Make sure you selected the correct company and worker name. If it "
                                 "still fails, ask your admin to review or reset your access.")});
    return c;
}

// The admin's counterpart of buildWorker, filling the same fields, so one screen layout can serve
// both roles. The two share no text objects: advice that concerns both roles is written out in
// each, and a change in one does not reach the other.
HelpRoleContent buildAdmin()
{
    HelpRoleContent c;
    c.icon = HelpIcon::adminShield;
    c.label = T("Ayuda para administrador", "Admin help");
    // The wordings are paired by meaning, not word for word: "con criterio" stands beside "with
    // confidence". Edit both when the message changes, but do not force one into a literal
    // translation of the other.
    c.title = T("Gestiona empresa, trabajadores y reportes con criterio",
                "Manage company, workers and reports with confidence");
    c.intro = T("Esta guía resume la operativa clave para configurar la empresa, revisar "
                "incidencias y mantener una experiencia sólida para el equipo.",
                "This guide summarizes the key operational flows for configuring the "
                "company, reviewing incidents and keeping the team experience reliable.");
    // As for the worker, each line gathers several entries: company and worker guides in the
    // first, the zone guide in the second, reports and the support question in the third. The
    // guide on skins has no line of its own.
    c.highlights = {T("Empresa, branding, trabajadores y categorías.", "Company, branding, workers and categories."),
                    T("Zona de trabajo, incidencias y revisión.", "Work zone, incidents and review."),
                    T("Reportes, exportación y soporte operativo.", "Reports, export and operational support.")};
    // The advice to upload a light and a dark logo is the ground for the logo question further
    // down, which asks whether both were loaded. Change the two together if the number or kind of
    // logos changes.
    c.guides.append(HelpGuideItem {HelpIcon::building,
                                   T("Gestión de empresa y branding", "Company management and branding"),
                                   T("Configura nombre, logos, color corporativo y datos base de la "
                                     "empresa. Estos elementos impactan en acceso, reportes y experiencia "
                                     "visual.",
                                     "Configure the company name, logos, brand color and core settings. "
                                     "These elements affect access, reports and visual experience."),
                                   {T("Mantén siempre actualizado el nombre visible de la empresa y su "
                                      "email de referencia.",
                                      "Keep the visible company name and reference email updated."),
                                    T("Sube logo claro y oscuro cuando sea posible para mejorar la lectura "
                                      "en ambos modos.",
                                      "Upload both light and dark logos when possible to improve "
                                      "readability in both modes."),
                                    T("Después de cambiar branding, revisa welcome, acceso trabajador y "
                                      "zonas para confirmar el resultado.",
                                      "After changing branding, review welcome, worker access and zone "
                                      "screens to confirm the result.")},
                                   false});
    // The steps follow the order of the work: categories first, then the workers who are put in
    // them, then the check of company and PIN. The last step gives the usual causes of a worker
    // missing from the login, which the first admin question builds on.
    c.guides.append(HelpGuideItem {HelpIcon::people,
                                   T("Trabajadores, categorías y accesos", "Workers, categories and access"),
                                   T("Antes de alta masiva, revisa categorías y PINes. Una estructura clara "
                                     "reduce incidencias de acceso y facilita los reportes posteriores.",
                                     "Before adding workers in bulk, review categories and PINs. A clear "
                                     "structure reduces access incidents and simplifies later reports."),
                                   {T("Crea o revisa categorías antes de añadir nuevos trabajadores.",
                                      "Create or review categories before adding new workers."),
                                    T("Comprueba que cada trabajador está en la empresa correcta y con un "
                                      "PIN válido.",
                                      "Make sure each worker is in the correct company and has a valid "
                                      "PIN."),
                                    T("Si un trabajador no aparece en login, suele deberse a empresa, "
                                      "estado o nombre mal configurados.",
                                      "If a worker does not appear on login, the issue is usually related "
                                      "to company, status or misconfigured naming.")},
                                   false});
    // The only admin guide with the flag set, matching the worker's location guide. Its steps go
    // from checking centre and radius to comparing the map with the real workplace, and widening
    // the radius comes last on purpose: the question about the radius below gives the same
    // warning.
    c.guides.append(HelpGuideItem {HelpIcon::locationArrow,
                                   T("Zona de trabajo e incidencias de ubicación", "Work zone and location incidents"),
                                   T("La zona de trabajo define si un fichaje entra dentro de "
                                     "los parámetros esperados. Una zona mal ajustada genera "
                                     "incidencias y revisiones innecesarias.",
                                     "The work zone defines whether a clock-in falls inside "
                                     "the expected parameters. A poorly adjusted zone creates "
                                     "unnecessary incidents and reviews."),
                                   {T("Revisa centro y radio cuando varios trabajadores "
                                      "reporten avisos de fuera de zona.",
                                      "Review the center and radius when several workers "
                                      "report out-of-zone warnings."),
                                    T("Contrasta la ubicación real del puesto con el mapa "
                                      "antes de ampliar el radio sin criterio.",
                                      "Compare the actual workplace with the map before "
                                      "increasing the radius without criteria."),
                                    T("Documenta incidencias repetidas para poder decidir si "
                                      "es un problema de configuración o de uso.",
                                      "Document recurring incidents to decide whether it is a "
                                      "configuration problem or a usage problem.")},
                                   true});
    // Puts review before export in the first two steps: look at the monthly summary, then at
    // single shifts that differ. The question about when to export repeats that order, so the two
    // should not come to contradict each other.
    c.guides.append(HelpGuideItem {HelpIcon::reportChart,
                                   T("Reportes, exportación y revisión", "Reports, export and review"),
                                   T("Usa reportes para revisar horas, detectar anomalías y compartir "
                                     "información con criterio. La exportación es útil cuando necesitas "
                                     "trazabilidad o documentación externa.",
                                     "Use reports to review hours, detect anomalies and share information "
                                     "with confidence. Export is useful when you need traceability or "
                                     "external documentation."),
                                   {T("Comprueba el resumen mensual antes de descargar o enviar un PDF al "
                                      "administrador.",
                                      "Review the monthly summary before downloading or emailing a PDF to "
                                      "the admin."),
                                    T("Si detectas diferencias importantes, revisa jornadas concretas antes "
                                      "de exportar.",
                                      "If you detect significant differences, review specific shifts before "
                                      "exporting."),
                                    T("Usa los reportes como herramienta de control, no solo como cierre "
                                      "mensual.",
                                      "Use reports as a control tool, not only as an end-of-month task.")},
                                   false});
    // Names the three skins inside the text itself, with nothing linking them to the AppSkin enum.
    // A skin added or renamed there changes nothing here and causes no compile error, so the first
    // step has to be edited by hand, along with themesLines in buildScreenTexts.
    c.guides.append(HelpGuideItem {HelpIcon::paintbrush,
                                   T("Skins y apariencia visual", "Skins and visual appearance"),
                                   T("Los skins ayudan a adaptar la interfaz al contexto de trabajo de cada "
                                     "empresa o responsable, manteniendo siempre la misma lógica funcional.",
                                     "Skins help adapt the interface to the working context of each company "
                                     "or manager while keeping the same functional logic."),
                                   {T("Default resulta más expresivo; Titanium es más ejecutivo; Monochrome "
                                      "prioriza simplicidad y contraste.",
                                      "Default feels more expressive; Titanium is more executive; "
                                      "Monochrome prioritizes simplicity and contrast."),
                                    T("Cambia la skin solo cuando mejore la lectura del equipo, no por "
                                      "estética aislada.",
                                      "Change the skin only when it improves team readability, not for "
                                      "isolated aesthetics."),
                                    T("Tras cambiar apariencia, revisa contraste en welcome, reportes y "
                                      "perfiles clave.",
                                      "After changing appearance, review contrast on welcome, reports and "
                                      "key profiles.")},
                                   false});
    // The answer counts its own points, "cuatro puntos" and "those four points": company, name,
    // status and PIN. Adding or removing one means changing the number in both languages too.
    c.faqs.append(HelpFaqItem {T("Un trabajador no puede acceder. ¿Qué reviso primero?",
                                 "A worker cannot log in. What should I review first?"),
                               T("Empresa correcta, nombre visible, estado del trabajador y PIN. La "
                                 "mayoría de bloqueos de acceso aparecen en alguno de esos cuatro "
                                 "puntos.",
                                 "Check the correct company, visible worker name, worker status and "
                                 "PIN. Most access blocks come from one of those four points.")});
    // Says no to widening the radius as a first reaction, since a larger zone would also hide
    // clock-ins that really are out of place. Centre, permissions and single cases come first, as
    // in the zone guide above.
    c.faqs.append(HelpFaqItem {T("Hay muchos fichajes fuera de zona. ¿Debo ampliar el radio?",
                                 "There are many out-of-zone clock-ins. Should I increase the radius?"),
                               T("No de forma automática. Primero revisa centro, permisos de ubicación "
                                 "y casos concretos. Ampliar el radio sin validar puede ocultar un "
                                 "problema real.",
                                 "Not automatically. First review the zone center, location permissions "
                                 "and specific cases. Increasing the radius without validation may hide "
                                 "a real problem.")});
    // Gives two separate occasions, a month already reviewed or the need for a formal copy, and
    // one reason to wait: incidents still open, because a copy sent earlier would not show how
    // they were settled.
    c.faqs.append(
        HelpFaqItem {T("¿Cuándo conviene exportar o enviar reportes?", "When should I export or email reports?"),
                     T("Cuando ya has revisado el mes o necesitas compartir una copia formal. "
                       "Si aún hay incidencias abiertas, es mejor resolverlas antes.",
                       "When the month has already been reviewed or when you need to share a "
                       "formal copy. If there are still open incidents, it is better to solve "
                       "them first.")});
    // Follows on from the branding guide: first whether both logos are loaded, then how they read
    // in the places where they appear. The places are named in the text, so a renamed screen has
    // to be followed here.
    c.faqs.append(
        HelpFaqItem {T("¿Qué hago si un logo no se ve bien?", "What should I do if a logo does not display correctly?"),
                     T("Revisa si el logo claro y oscuro están cargados correctamente y "
                       "comprueba su lectura en welcome, accesos y tarjetas de empresa.",
                       "Check whether both the light and dark logo are uploaded correctly and "
                       "verify readability on welcome, access and company cards.")});
    // One of three places that say when to write to support; supportBody and contactBody in
    // buildScreenTexts are the others. All of them keep everyday configuration questions away from
    // support, and a new rule should reach all three.
    c.faqs.append(
        HelpFaqItem {T("¿Cuándo debo escribir a soporte técnico?", "When should I write to technical support?"),
                     T("Cuando haya un error repetido, una descarga que no funcione, un "
                       "problema con reportes o un bloqueo que no puedas resolver desde la "
                       "configuración normal.",
                       "When you hit a repeated error, a broken download, a reports issue or "
                       "any blocker that cannot be solved through normal configuration.")});
    return c;
}

// Fills the texts around the two role guides: introduction, section headings, themes, language,
// support, download and contact. Fields are set by name, so their order here is free, unlike the
// lists built with append. A field added to HelpScreenTexts but not set here compiles and keeps
// its default value, which a reader would see as a gap.
HelpScreenTexts buildScreenTexts()
{
    HelpScreenTexts t;
    // Has the same wording as collapsedTitle near the end, yet the two are separate fields.
    // Renaming the help center means editing both, or the name changes when the introduction is
    // hidden.
    t.introBadge = T("Centro de ayuda", "Help center");
    t.introHeadline = T("Ayuda y soporte pensados para cada rol", "Help and support built around each role");
    // The two languages differ slightly in content here: "quickly" stands only in the English, and
    // "solo" only in the Spanish. Check each wording by itself when editing.
    t.introParagraph = T("Encuentra pasos claros para trabajador y administrador, resuelve "
                         "incidencias comunes y usa soporte solo cuando realmente lo necesites.",
                         "Find clear guidance for workers and admins, solve common issues "
                         "quickly and use support when you truly need technical help.");
    t.guidesTitle = T("Guías esenciales", "Essential guides");
    t.guidesSubtitle = T("Acciones frecuentes, incidencias comunes y buenas prácticas.",
                         "Frequent actions, common incidents and best practices.");
    t.faqTitle = T("Preguntas frecuentes", "Frequently asked questions");
    t.faqSubtitle = T("Respuestas breves para dudas que aparecen a diario.",
                      "Short answers to the questions that appear every day.");
    t.themesTitle = T("Temas y apariencia", "Themes and appearance");
    // Promises that a skin changes appearance alone, not data or permissions. The admin's skin
    // guide says the same in other words, so both texts bind anyone who wants a skin to do more.
    t.themesBody = T("Kalvento puede mostrarse con distintos estilos visuales. El cambio de "
                     "skin solo modifica la apariencia de la app, no los datos ni los "
                     "permisos.",
                     "Kalvento can be displayed with different visual skins. Changing the "
                     "skin only affects the app appearance, never the data or permissions.");
    // The three lines stand in the order of AppSkins::all: default, titanium, monochrome. Nothing
    // but this order links them to the skins, so a new skin needs a line at the matching place.
    t.themesLines.append(T("Predeterminado: aspecto corporativo y colorido para un uso diario más expresivo.",
                           "Default: a more expressive corporate look for everyday use."));
    t.themesLines.append(T("Titanium: acabado sobrio y premium, pensado para una "
                           "lectura más ejecutiva.",
                           "Titanium: a restrained premium finish designed for a "
                           "more executive feel."));
    t.themesLines.append(T("Monocromo: interfaz simple y de alto contraste, "
                           "útil para una lectura más limpia.",
                           "Monochrome: a simple high-contrast interface for a "
                           "cleaner reading experience."));
    t.languageTitle = T("Idioma y contenido", "Language and content");
    // Describes what HelpLocalizedText::resolve does: Spanish for a Spanish code, English for any
    // other. With the app set to "fr", the help reads in English. If a third wording is ever added
    // to the help, this text and the fallback line below become untrue.
    t.languageBody = T("La app puede mostrarse en varios idiomas: elige el tuyo con el selector de "
                       "idioma. Esta ayuda se lee en español y, en los demás idiomas, en inglés.",
                       "The app can be shown in several languages: choose yours with the language "
                       "selector. This help reads in Spanish, and in English for the other languages.");
    t.languageLines.append(T("Si una guía aún no existe en tu idioma, puede "
                             "mostrarse una versión de apoyo en inglés.",
                             "If a guide is not yet available in your language, "
                             "a fallback English version may be shown."));
    // Tells readers that switching language changes words and not the way the app works, so advice
    // given in one language holds in another.
    t.languageLines.append(T("Los procesos clave siguen siendo los mismos en todos los idiomas: "
                             "fichajes, reportes, empresa y soporte.",
                             "Core flows stay consistent in every language: clock-ins, reports, "
                             "company management and support."));
    t.supportTitle = T("Cuándo usar soporte", "When to contact support");
    // Draws the line between this help and support: common questions here, and support for a
    // technical blocker, a repeated error or unexpected behaviour. The checklist that follows
    // assumes the reader has already decided to write.
    t.supportBody = T("Usa esta ayuda para dudas comunes. Contacta con soporte cuando haya "
                      "un bloqueo técnico, un error repetido o un comportamiento inesperado "
                      "que no puedas resolver desde la app.",
                      "Use this help area for common questions. Contact support when you hit "
                      "a technical blocker, a repeated error or unexpected behaviour that "
                      "cannot be solved from inside the app.");
    // The list runs from general to particular: what every message should contain, then extra
    // details for clock-ins and location, then a reminder that may make the message needless.
    // Later entries build on earlier ones, so insert new ones with that in mind.
    t.supportChecklist.append(T("Antes de escribir, incluye empresa, trabajador afectado, pantalla y "
                                "una descripción breve del problema.",
                                "Before writing, include the company, affected worker, screen name and "
                                "a short description of the issue."));
    // Adds to the first entry rather than replacing it: a report on location needs company, worker
    // and screen as well as date, time and zone.
    t.supportChecklist.append(T("Si el problema tiene relación con fichajes o ubicación, añade fecha, "
                                "hora y si estabas dentro o fuera de zona.",
                                "If the issue is related to clock-ins or location, include the date, "
                                "time and whether you were in or out of zone."));
    // Sends ordinary questions back to the FAQ and the role guides, so those have to cover what is
    // turned away here.
    t.supportChecklist.append(T("Para dudas operativas normales, revisa antes la "
                                "FAQ o la guía del rol correspondiente.",
                                "For normal operational questions, check the FAQ "
                                "or the guide for your role first."));
    t.downloadTitle = T("Descargar guía", "Download guide");
    // Lists what the reader will find in the PDF: worker guide, admin guide, themes and support.
    // The list is plain text and does not follow the document by itself, so a section added to or
    // taken from the PDF has to be entered here in both languages.
    t.downloadBody = T("Guarda una copia en PDF con la guía de trabajador, "
                       "administrador, temas e información de soporte.",
                       "Save a PDF copy with worker guidance, admin guidance, "
                       "themes and support information.");
    t.contactTitle = T("Contactar soporte", "Contact support");
    // Repeats the conditions of supportBody in a shorter form for the contact entry; keep it no
    // wider than that text, or the two invite different messages.
    t.contactBody = T("Usa este canal para incidencias técnicas, errores "
                      "persistentes o bloqueos reales.",
                      "Use this channel for technical incidents, persistent "
                      "errors or real blockers.");
    // Hiding and showing have a label each, and both name the introduction. Keep the pair worded
    // alike, so that the reader sees one as the reverse of the other.
    t.hideIntro = T("Ocultar introducción", "Hide introduction");
    t.collapsedTitle = T("Centro de ayuda", "Help center");
    t.showIntro = T("Mostrar introducción", "Show introduction");
    // A short form beside showIntro that does not name what is shown, so it makes sense only where
    // the surroundings make that clear, as next to a title.
    t.show = T("Mostrar", "Show");
    return t;
}

}  // namespace

// Compares the code as it stands: only "es" in lower case gives Spanish, while "ES" and "es-ES"
// give English. Pass it a code already reduced to the bare language; for a full locale name use
// resolve.
QString HelpLocalizedText::resolveExactly(const QString& languageCode) const
{
    return languageCode == QLatin1String("es") ? es : en;
}

// Accepts locale names in either common form: "es-MX" and "ES_es" both come down to "es" and give
// Spanish, while "pt-BR" comes down to "pt" and gives English. An empty or unknown code gives
// English too, so the caller needs no check of its own.
QString HelpLocalizedText::resolve(const QString& languageCode) const
{
    // Cutting at the separator, rather than testing how the code begins, keeps "est" from passing
    // for Spanish. first() has an element to return even for an empty code, because split keeps
    // empty parts and yields a list with one empty text.
    const QString primary = languageCode.toLower().split(QRegularExpression(QStringLiteral("[-_]"))).first();
    return primary == QLatin1String("es") ? es : en;
}

// Returns a reference to an object that lives until the program ends, so callers may keep it. It
// is const and shared: a caller that wants to alter an entry must copy the content first.
const HelpRoleContent& workerHelpContent()
{
    // Built when control first passes here, not at program start, so the texts cost nothing until
    // the help is asked for. The language guarantees a single construction even if two threads
    // arrive together.
    static const HelpRoleContent content = buildWorker();
    return content;
}

// Keeps its own object, apart from the worker's, so opening one role's help does not build the
// other's.
const HelpRoleContent& adminHelpContent()
{
    static const HelpRoleContent content = buildAdmin();
    return content;
}

// Holds for both roles, so it takes no role argument. The same rules of lifetime and first use
// apply as for the two role contents.
const HelpScreenTexts& helpScreenTexts()
{
    static const HelpScreenTexts texts = buildScreenTexts();
    return texts;
}
