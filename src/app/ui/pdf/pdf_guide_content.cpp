/*
 * Holds the wording of the PDF user guide in Spanish and English and hands it out as plain data,
 * with no layout or fonts. The fixed part is built on the first request and then shared read-only
 * for the rest of the process. The support topic is the exception: each request copies the stored
 * topic and puts the current contact address in front. The headings for frequent issues and
 * support contact come from their own functions, because their content is not a fixed list of
 * topics. Both languages travel together in each text, so the choice between them is left to the
 * caller.
 */
#include "pdf/pdf_guide_content.h"

#include "help/support_contact.h"

namespace {

// Pairs one text in two languages, Spanish first and English second. Both parameters have the same
// type, so swapped arguments still compile and the guide would show the wrong language. Long texts
// are passed as adjacent literals that the compiler joins without adding anything, so each piece
// must carry its own space at the join.
PdfGuideText G(const char* es, const char* en)
{
    // The literals hold accented letters as UTF-8 bytes, so they must be decoded as such: the "ó"
    // of "Introducción" is two bytes and becomes one character. Read as Latin-1 it would turn into
    // two wrong ones.
    return PdfGuideText {QString::fromUtf8(es), QString::fromUtf8(en)};
}

// Runs inside the initialisation of the static in helpSupportPdfGuideV2, so its result is kept
// until the process ends. Nothing that may change while the application runs belongs here. It must
// not call helpSupportPdfGuideV2 or supportContactTopic either: that would re-enter the static
// while it is still being initialised, which is undefined behaviour.
PdfHelpSupportGuideV2 buildGuide()
{
    // Filled in three parts: six sections, five questions with answers, and the support topic. The
    // lists keep the order of the append calls, so moving a block below moves it in the guide as
    // well.
    PdfHelpSupportGuideV2 g;
    // A section is a title, a subtitle and a list of topics; a topic is a title, a body and a list
    // of bullets. The values are matched by position, so the order inside the braces matters. This
    // section has one topic with three bullets.
    g.sections.append(PdfGuideSection {
        G("Introducción", "Introduction"),
        G("Qué hace la app", "What the app does"),
        {PdfGuideTopic {
            G("Kalvento en una vista", "Kalvento at a glance"),
            G("Kalvento centraliza control horario, ubicación, "
              "reportes y gestión operativa en una experiencia simple "
              "para trabajador y administrador.",
              "Kalvento brings time tracking, location control, "
              "reporting and operational management together in a "
              "simple experience for workers and admins."),
            {G("Registro de jornada con validación por ubicación.", "Shift tracking with location validation."),
             G("Resumen mensual y exportación PDF.", "Monthly summaries and PDF export."),
             G("Gestión de empresa, branding, trabajadores y zonas.",
               "Company, branding, worker and zone management.")}}}});
    // Three topics in the order of a worker's day: sign in, clock in and out, look up hours. The
    // first two carry two bullets each. The third ends in an empty pair of braces, which means a
    // topic without bullets, so code that reads topics has to accept an empty list.
    g.sections.append(PdfGuideSection {
        G("Trabajador", "Worker"),
        G("Acceso diario y jornada", "Daily access and shift flow"),
        {PdfGuideTopic {G("Buscar empresa y acceder", "Find your company and sign in"),
                        G("Selecciona tu empresa desde la pantalla inicial e inicia sesión "
                          "con tu PIN. Si tu empresa lo permite, puedes activar biometría "
                          "para acelerar accesos futuros.",
                          "Select your company from the welcome screen and sign in with "
                          "your PIN. If your company allows it, you can enable biometrics "
                          "for faster future access."),
                        {G("Usa el PIN asignado por la empresa.", "Use the PIN assigned by the company."),
                         G("Biometría agiliza el acceso, pero no sustituye permisos del "
                           "dispositivo.",
                           "Biometrics speed up access but do not replace device "
                           "permissions.")}},
         PdfGuideTopic {
             G("Fichar entrada y salida", "Clock in and clock out"),
             G("Desde Home puedes iniciar o finalizar tu jornada. El sistema "
               "registra hora, estado de jornada y validación de zona para que "
               "el fichaje quede reflejado en reportes.",
               "From Home you can start or finish your shift. The system records "
               "time, shift status and zone validation so the event is reflected "
               "in reports."),
             {G("Comprueba GPS y permisos antes de fichar.", "Check GPS and permissions before clocking in."),
              G("Si estás fuera de zona, el registro puede quedar marcado como "
                "incidencia.",
                "If you are outside the work zone, the record may be flagged as "
                "an incident.")}},
         PdfGuideTopic {G("Horas, reportes y perfil", "Hours, reports and profile"),
                        G("Consulta tu resumen diario y mensual, revisa tus horas "
                          "trabajadas, exporta tu reporte si está disponible y gestiona "
                          "preferencias desde Perfil.",
                          "Review your daily and monthly summary, check worked hours, "
                          "export your report when available and manage preferences from "
                          "Profile."),
                        {}}}});
    // The title is the same in both languages but is still given twice, since the reader of a text
    // may pick either half and an empty one would leave the heading blank. From here to the Admin
    // section the topics are title and body only, with empty bullet lists.
    g.sections.append(PdfGuideSection {G("Home Screen", "Home Screen"),
                                       G("Lectura rápida de la jornada", "Fast shift overview"),
                                       {PdfGuideTopic {G("Calendario", "Calendar"),
                                                       G("El calendario muestra actividad del mes, días con "
                                                         "jornada y estados relacionados con ubicación. Es la "
                                                         "forma más rápida de detectar patrones.",
                                                         "The calendar shows monthly activity, worked days and "
                                                         "location-related states. It is the fastest way to "
                                                         "detect patterns."),
                                                       {}},
                                        PdfGuideTopic {G("Jornada activa", "Active shift"),
                                                       G("Cuando una jornada está activa, Home destaca el tiempo "
                                                         "en curso, la hora de entrada y el total del día. Todo "
                                                         "está pensado para una lectura inmediata.",
                                                         "When a shift is active, Home highlights live time, "
                                                         "start time and the total for the day. Everything is "
                                                         "designed for immediate reading."),
                                                       {}},
                                        PdfGuideTopic {G("Acciones rápidas", "Quick actions"),
                                                       G("Las acciones rápidas permiten fichar, revisar reportes "
                                                         "o acceder al perfil sin cambiar de flujo. Son el "
                                                         "núcleo operativo diario del trabajador.",
                                                         "Quick actions let you clock in, review reports or "
                                                         "access profile settings without breaking flow. They "
                                                         "are the worker's daily operational core."),
                                                       {}}}});
    // The export topic says that modern Android needs no old storage permission. The answer about
    // a PDF that does not export, further down, says the same, so the two texts have to change
    // together.
    g.sections.append(
        PdfGuideSection {G("Reporte mensual", "Monthly report"),
                         G("Control y exportación", "Control and export"),
                         {PdfGuideTopic {G("Resumen mensual", "Monthly summary"),
                                         G("El reporte mensual resume horas facturadas, horas "
                                           "reales, días trabajados y eventos fuera de zona. Está "
                                           "pensado para lectura rápida y seguimiento operativo.",
                                           "The monthly report summarizes billed hours, actual "
                                           "hours, worked days and out-of-zone events. It is "
                                           "designed for fast reading and operational follow-up."),
                                         {}},
                          PdfGuideTopic {G("Desglose semanal", "Weekly breakdown"),
                                         G("El gráfico y los listados semanales ayudan a entender ritmo de "
                                           "trabajo, cumplimiento y evolución de la jornada durante el mes.",
                                           "The chart and weekly lists help you understand work rhythm, "
                                           "compliance and shift evolution throughout the month."),
                                         {}},
                          PdfGuideTopic {G("Exportar PDF", "Export PDF"),
                                         G("La exportación genera un documento listo para guardar, compartir "
                                           "o enviar por email. En Android moderno el flujo usa "
                                           "compartir/guardar sin depender de permisos obsoletos.",
                                           "Export creates a document ready to save, share or send by email. "
                                           "On modern Android the flow uses system share/save without "
                                           "depending on obsolete storage permissions."),
                                         {}}}});
    // Fifth in the list, at index 4. The biometrics setting mentioned here is the one the sign-in
    // topic of the worker section offers, so a change to that feature touches both texts.
    g.sections.append(
        PdfGuideSection {G("Perfil", "Profile"),
                         G("Preferencias y datos personales", "Preferences and personal data"),
                         {PdfGuideTopic {G("Ajustes", "Settings"),
                                         G("Desde Perfil puedes gestionar idioma, apariencia, biometría y "
                                           "otras preferencias personales según la configuración disponible.",
                                           "From Profile you can manage language, appearance, biometrics and "
                                           "other personal preferences according to the available setup."),
                                         {}},
                          PdfGuideTopic {G("Objetivo mensual", "Monthly target"),
                                         G("El objetivo mensual ayuda a comparar expectativa y resultado "
                                           "real. Es una referencia visual para el seguimiento del tiempo "
                                           "trabajado.",
                                           "The monthly target helps compare expectation and actual outcome. "
                                           "It is a visual reference for worked-time follow-up."),
                                         {}},
                          PdfGuideTopic {G("Datos personales", "Personal data"),
                                         G("Tu ficha personal muestra información básica, empresa "
                                           "y categoría. Si algo no coincide, la corrección debe "
                                           "gestionarse desde administración.",
                                           "Your personal record shows basic information, company "
                                           "and category. If anything is incorrect, the adjustment "
                                           "should be handled by administration."),
                                         {}}}});
    // The last of the six sections stored in the guide. With the two headings returned by
    // frequentIssuesSection and supportContactSection they make up the eight sections of the
    // document.
    g.sections.append(
        PdfGuideSection {G("Admin", "Admin"),
                         G("Operativa empresarial", "Company operations"),
                         {PdfGuideTopic {G("Gestión de empresa y branding", "Company management and branding"),
                                         G("La edición de empresa permite actualizar nombre, "
                                           "logos, color corporativo, idioma de reportes y ajustes "
                                           "de mantenimiento asociados a la compañía.",
                                           "Company editing lets you update name, logos, corporate "
                                           "color, report language and maintenance settings "
                                           "related to the company."),
                                         {}},
                          PdfGuideTopic {G("Trabajadores y registros", "Workers and records"),
                                         G("Desde administración puedes crear o editar "
                                           "trabajadores, revisar registros, identificar "
                                           "incidencias y mantener limpio el histórico operativo.",
                                           "From administration you can create or edit workers, "
                                           "review records, identify incidents and keep the "
                                           "operational history clean."),
                                         {}},
                          PdfGuideTopic {G("Zonas de trabajo y reportes", "Work zones and reports"),
                                         G("Configura la geofence de trabajo, valida incidencias de "
                                           "ubicación y genera reportes individuales o mensuales para "
                                           "seguimiento interno.",
                                           "Configure the work geofence, validate location incidents and "
                                           "generate individual or monthly reports for internal follow-up."),
                                         {}}}});
    // Questions and answers are kept in a list of their own and not as topics of a section. Their
    // heading comes from frequentIssuesSection, so whoever prints that section has to fetch the
    // entries from this list. Each entry is a question followed by its answer, both in two
    // languages.
    g.faqs.append(PdfGuideFaq {G("GPS no disponible", "GPS not available"),
                               G("Comprueba permisos de ubicación, conexión y servicios del "
                                 "dispositivo. Sin GPS activo la validación de zona puede fallar.",
                                 "Check location permissions, connectivity and device services. Without "
                                 "active GPS, zone validation may fail.")});
    g.faqs.append(PdfGuideFaq {G("Registro fuera de zona", "Out-of-zone record"),
                               G("Significa que la posición detectada estaba fuera del radio "
                                 "configurado. El fichaje puede existir igualmente, pero queda marcado "
                                 "como incidencia.",
                                 "It means the detected position was outside the configured radius. The "
                                 "clock event may still exist, but it is marked as an incident.")});
    // The answer sends the reader to administration to check the worker record, the same route
    // that the personal data topic gives for wrong details.
    g.faqs.append(PdfGuideFaq {G("No aparece el trabajador", "Worker does not appear"),
                               G("Revisa que el trabajador esté activo, asignado a la "
                                 "empresa correcta y con datos válidos. Si persiste, valida "
                                 "la ficha desde administración.",
                                 "Check that the worker is active, assigned to the correct "
                                 "company and has valid data. If the issue persists, "
                                 "validate the worker record from administration.")});
    // The answer relies on the PIN still working when biometrics fail, in line with the sign-in
    // topic, where biometrics are an optional shortcut that the company has to allow.
    g.faqs.append(PdfGuideFaq {G("Error de login", "Login error"),
                               G("Confirma empresa, PIN y estado de acceso. Si la biometría falla, "
                                 "vuelve al PIN para verificar identidad y después reactiva el método.",
                                 "Confirm company, PIN and access status. If biometrics fail, go back "
                                 "to PIN to verify identity and then reactivate the method.")});
    g.faqs.append(PdfGuideFaq {G("El PDF no exporta", "PDF does not export"),
                               G("Comprueba que el documento se genere correctamente y que el sistema "
                                 "de compartir/guardar esté disponible. En Android moderno no se "
                                 "requiere permiso clásico de almacenamiento.",
                                 "Check that the document is generated correctly and that the system "
                                 "share/save flow is available. On modern Android, classic storage "
                                 "permission is not required.")});
    // Kept apart from the sections because it is incomplete as stored: it lacks the contact line.
    // Code that prints it should go through supportContactTopic and not read this field directly.
    g.supportTopic.title = G("Contacto soporte", "Support contact");
    g.supportTopic.body = G("Usa soporte para bloqueos técnicos, errores repetidos o "
                            "comportamientos inesperados. Antes de escribir, incluye empresa, rol, "
                            "pantalla afectada, fecha y una descripción breve del problema.",
                            "Use support for technical blockers, repeated errors or unexpected "
                            "behaviour. Before writing, include the company, role, affected "
                            "screen, date and a short description of the issue.");
    // The address bullet goes first at each printing (supportContactTopic):
    // the setting is read then, not when the guide was first built.
    g.supportTopic.bullets = {G("Asunto recomendado: Soporte Kalvento", "Recommended subject: Kalvento support")};
    return g;
}

}  // namespace

// Returns a fresh topic on each call, with two bullets: the contact line first, then the
// recommended subject. The address is asked for anew each time, so the result should not be cached
// across documents.
PdfGuideTopic supportContactTopic()
{
    // This has to be a copy. The stored guide is shared and const, and adding the contact line to
    // it would leave one more such line after each document: two after the second, three after the
    // third.
    PdfGuideTopic topic = helpSupportPdfGuideV2().supportTopic;
    // The same address the help screen's mail link writes to; without one
    // the guide says support is not set up and prints no address.
    const QString address = SupportContact::supportEmail();
    const QString email = QStringLiteral("Email: ") + address;
    // An empty address selects the notice that support is not set up, so a bare "Email: " with
    // nothing behind it is not printed. With an address the same string fills both languages,
    // since the label reads alike in Spanish and English.
    topic.bullets.prepend(address.isEmpty()
                              ? G("Soporte no configurado en esta instalación: no hay dirección de contacto.",
                                  "Support is not set up on this installation: there is no contact address.")
                              : PdfGuideText{email, email});
    return topic;
}

// The reference stays valid until the process shuts down, and each call returns the same object. A
// caller that needs to alter something must copy it first, as supportContactTopic does.
const PdfHelpSupportGuideV2& helpSupportPdfGuideV2()
{
    // A local static is built on the first call and not at program start, so a process that prints
    // no guide does not pay for it. C++ makes threads that arrive during that first call wait
    // until the guide is complete. If building it throws, the next call tries again.
    static const PdfHelpSupportGuideV2 guide = buildGuide();
    return guide;
}

// Supplies only the title and subtitle of the section. Its topic list is empty, and the content is
// the faqs list of the guide.
const PdfGuideSection& frequentIssuesSection()
{
    static const PdfGuideSection section {
        G("Problemas frecuentes", "Frequent issues"), G("Diagnóstico rápido", "Quick diagnosis"), {}};
    return section;
}

// Supplies only the title and subtitle. The title repeats that of the stored support topic, so
// renaming one means renaming the other.
const PdfGuideSection& supportContactSection()
{
    // The topic list stays empty on purpose: this object is built once, and a support topic placed
    // in it would hold on to the address read at that moment. The content comes from
    // supportContactTopic instead.
    static const PdfGuideSection section {
        G("Contacto soporte", "Support contact"), G("Cuándo escalar un problema", "When to escalate an issue"), {}};
    return section;
}

// Three rows for the coverage table, built anew and owned by the caller. They are written by hand
// and not derived from the sections, so a change to the worker, home or admin section has to be
// carried over here.
QList<PdfGuideCoverageRow> pdfGuideCoverageRows()
{
    // Each row is four strings in a fixed order: area in Spanish, area in English, description in
    // Spanish, description in English. Unlike the texts above they are not grouped in pairs, and a
    // swap would compile unnoticed. The one description with an accented letter goes through
    // fromUtf8; the others are plain ASCII and can be literals.
    return {
        {QStringLiteral("Trabajador"), QStringLiteral("Worker"), QStringLiteral("Acceso, jornada, reportes y perfil."),
         QStringLiteral("Access, shift flow, reports and profile.")},
        {QStringLiteral("Home"), QStringLiteral("Home"),
         QString::fromUtf8("Calendario, jornada activa y acciones rápidas."),
         QStringLiteral("Calendar, active shift and quick actions.")},
        {QStringLiteral("Admin"), QStringLiteral("Admin"),
         QStringLiteral("Empresa, branding, trabajadores, registros y zonas."),
         QStringLiteral("Company, branding, workers, records and work zones.")},
    };
}
