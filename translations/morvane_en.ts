<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>CliText</name>
    <message>
        <source>у параметра %1 нет значения</source>
        <translation>option %1 has no value</translation>
    </message>
    <message>
        <source>%1 &apos;%2&apos;: нужно число миллисекунд от %3 до %4</source>
        <translation>%1 &apos;%2&apos;: a number of milliseconds from %3 to %4 is needed</translation>
    </message>
    <message>
        <source>пустое имя порта</source>
        <translation>empty port name</translation>
    </message>
    <message>
        <source>неизвестный адаптер &apos;%1&apos; (kline или elm327)</source>
        <translation>unknown adapter &apos;%1&apos; (kline or elm327)</translation>
    </message>
    <message>
        <source>неизвестный язык &apos;%1&apos; (ru или en)</source>
        <translation>unknown language &apos;%1&apos; (ru or en)</translation>
    </message>
    <message>
        <source>интервал</source>
        <translation>interval</translation>
    </message>
    <message>
        <source>задержка</source>
        <translation>latency</translation>
    </message>
    <message>
        <source>длительность &apos;%1&apos;: нужно число секунд больше нуля</source>
        <translation>duration &apos;%1&apos;: a number of seconds above zero is needed</translation>
    </message>
    <message>
        <source>неизвестный параметр &apos;%1&apos;</source>
        <translation>unknown option &apos;%1&apos;</translation>
    </message>
    <message>
        <source>неизвестная команда &apos;%1&apos;</source>
        <translation>unknown command &apos;%1&apos;</translation>
    </message>
    <message>
        <source>не указана команда</source>
        <translation>no command given</translation>
    </message>
    <message>
        <source>лишние слова после команды %1: %2</source>
        <translation>extra words after the command %1: %2</translation>
    </message>
    <message>
        <source>--lines относится только к команде live</source>
        <translation>--lines applies to the live command only</translation>
    </message>
    <message>
        <source>--interval, --duration и --csv относятся только к командам live и report</source>
        <translation>--interval, --duration and --csv apply to the live and report commands only</translation>
    </message>
    <message>
        <source>report: нужно одно имя файла отчёта</source>
        <translation>report: one report file name is needed</translation>
    </message>
    <message>
        <source>raw: нужны адрес блока и хотя бы один байт запроса</source>
        <translation>raw: a unit address and at least one request byte are needed</translation>
    </message>
    <message>
        <source>morvane-cli ports
  Последовательные порты компьютера: устройство, микросхема, драйвер,
  имена в /dev/serial/by-id.
</source>
        <translation>morvane-cli ports
  The serial ports of this computer: device, chip, driver,
  names in /dev/serial/by-id.
</translation>
    </message>
    <message>
        <source>morvane-cli [--port PORT] check
  Проверка адаптера: доступ к порту, задержка USB, эхо, пробуждение
  блока управления двигателем. Каждая строка - одна находка.
</source>
        <translation>morvane-cli [--port PORT] check
  Checks the adapter: access to the port, USB latency, echo, wake-up
  of the engine control unit. Each line is one finding.
</translation>
    </message>
    <message>
        <source>morvane-cli [--port PORT] [--gaz] detect
  Определение комплектации автомобиля, как в главном окне. --gaz:
  автомобиль ГАЗ. Журнал: LOG/define.log.
</source>
        <translation>morvane-cli [--port PORT] [--gaz] detect
  Detects the car&apos;s configuration, as the main window does. --gaz:
  a GAZ car. Log: LOG/define.log.
</translation>
    </message>
    <message>
        <source>morvane-cli [--port PORT] [--family NAME] ident
  Паспорт блока управления двигателем и паспорт автомобиля.
</source>
        <translation>morvane-cli [--port PORT] [--family NAME] ident
  The engine control unit&apos;s passport and the vehicle&apos;s passport.
</translation>
    </message>
    <message>
        <source>morvane-cli [--port PORT] [--family NAME] live [--interval MS] [--duration S] [--csv FILE] [--lines]
  Текущие параметры двигателя до Ctrl-C или до конца --duration. На
  терминале - таблица, обновляемая на месте (значение, единица, мин.,
  макс., коды неисправностей); в канал или файл - одна строка на цикл
  опроса, как и с --lines. --interval: интервал между запросами (мс).
  --csv: записи в этот файл (иначе LOG/ECU-&lt;время&gt;.csv).
</source>
        <translation>morvane-cli [--port PORT] [--family NAME] live [--interval MS] [--duration S] [--csv FILE] [--lines]
  Live engine parameters until Ctrl-C or the end of --duration. On a
  terminal a table redrawn in place (value, unit, min, max, trouble
  codes); to a pipe or a file one line a pass, as with --lines.
  --interval: the interval between requests (ms).
  --csv: the records go to this file (else LOG/ECU-&lt;time&gt;.csv).
</translation>
    </message>
    <message>
        <source>morvane-cli [--port PORT] [--family NAME] codes
  Коды неисправностей с описаниями.
</source>
        <translation>morvane-cli [--port PORT] [--family NAME] codes
  Trouble codes with their descriptions.
</translation>
    </message>
    <message>
        <source>morvane-cli [--port PORT] [--family NAME] clear-codes
  Коды неисправностей, их стирание и коды после стирания.
</source>
        <translation>morvane-cli [--port PORT] [--family NAME] clear-codes
  Trouble codes, their clearing and the codes after clearing.
</translation>
    </message>
    <message>
        <source>morvane-cli [--port PORT] [--family NAME] report FILE.pdf [--duration S] [--interval MS]
  Отчёт о диагностике в PDF, как кнопка &quot;Отчёт&quot; окна ЭБУ: определение
  комплектации (если не указан --family), паспорта, коды неисправностей
  и S секунд текущих параметров (по умолчанию 10) с графиками.
  Рисует программа morvane-cli-report из той же папки, без дисплея.
</source>
        <translation>morvane-cli [--port PORT] [--family NAME] report FILE.pdf [--duration S] [--interval MS]
  A diagnostic report as PDF, as the ECU window&apos;s &quot;Отчёт&quot; button makes it:
  configuration detection (unless --family is given), passports, trouble
  codes and S seconds of live parameters (10 by default) with charts.
  Drawn by morvane-cli-report from the same folder, without a display.
</translation>
    </message>
    <message>
        <source>morvane-cli [--port PORT] raw [--no-init] ADDR HEX...
  Один запрос к блоку по адресу ADDR (две шестнадцатеричные цифры),
  байты запроса HEX через пробел; печатается кадр ответа. Сначала
  StartCommunication (81), после - StopCommunication (82), если не
  указан --no-init.
</source>
        <translation>morvane-cli [--port PORT] raw [--no-init] ADDR HEX...
  One request to the unit at address ADDR (two hex digits), the
  request bytes HEX separated by blanks; the answer frame is printed.
  StartCommunication (81) first and StopCommunication (82) after,
  unless --no-init is given.
</translation>
    </message>
    <message>
        <source>вывод закрыт читателем: сеанс завершён</source>
        <translation>output closed by its reader: session ended</translation>
    </message>
    <message>
        <source>Автомобиль</source>
        <translation>Vehicle</translation>
    </message>
    <message>
        <source>Блок управления двигателем</source>
        <translation>Engine control unit</translation>
    </message>
    <message>
        <source>Дополнительное оборудование</source>
        <translation>Further equipment</translation>
    </message>
    <message>
        <source>есть</source>
        <translation>present</translation>
    </message>
    <message>
        <source>нет</source>
        <translation>absent</translation>
    </message>
    <message>
        <source>не опрошен</source>
        <translation>not asked</translation>
    </message>
    <message>
        <source>Коды неисправностей: %1</source>
        <translation>Trouble codes: %1</translation>
    </message>
    <message>
        <source>Паспорт ЭБУ</source>
        <translation>ECU passport</translation>
    </message>
    <message>
        <source>Паспорт автомобиля</source>
        <translation>Vehicle passport</translation>
    </message>
    <message>
        <source>Комплектация</source>
        <translation>Equipment</translation>
    </message>
    <message>
        <source>неизвестное семейство ЭБУ &apos;%1&apos;; известны:
%2</source>
        <translation>unknown ECU family &apos;%1&apos;; known ones:
%2</translation>
    </message>
    <message>
        <source>ЭБУ двигателя: %1 - семейство не определено, укажите --family</source>
        <translation>Engine ECU: %1 - family not known, give --family</translation>
    </message>
    <message>
        <source>ЭБУ двигателя: </source>
        <translation>Engine ECU: </translation>
    </message>
    <message>
        <source>ЭБУ двигателя не передал коды неисправностей</source>
        <translation>the engine ECU sent no trouble codes</translation>
    </message>
    <message>
        <source>Коды стёрты </source>
        <translation>Codes cleared </translation>
    </message>
    <message>
        <source>ЭБУ двигателя: ни один ответ с параметрами не пришёл целиком (запросов: %1, без целого ответа: %2)%3</source>
        <translation>Engine ECU: no answer with the parameters came whole (requests: %1, without a whole answer: %2)%3</translation>
    </message>
    <message>
        <source>: адаптер обрезает длинные ответы, если не принял ATAL (см. check)</source>
        <translation>: the adapter cuts long answers when it did not take ATAL (see check)</translation>
    </message>
    <message>
        <source>отчёт рисует программа %1: %2</source>
        <translation>the report is drawn by the program %1: %2</translation>
    </message>
    <message>
        <source>не удалось записать отчёт в файл </source>
        <translation>could not write the report to the file </translation>
    </message>
    <message>
        <source>Отчёт записан в файл </source>
        <translation>Report written to the file </translation>
    </message>
    <message>
        <source>адрес &apos;%1&apos;: нужны две шестнадцатеричные цифры, не 00</source>
        <translation>address &apos;%1&apos;: two hex digits are needed, not 00</translation>
    </message>
    <message>
        <source>запрос &apos;%1&apos;: от 1 до 25 байтов двумя шестнадцатеричными цифрами</source>
        <translation>request &apos;%1&apos;: 1 to 25 bytes of two hex digits each</translation>
    </message>
    <message>
        <source>Последовательных портов не найдено</source>
        <translation>No serial ports found</translation>
    </message>
    <message>
        <source>%1   %2 опр./с   %3</source>
        <translation>%1   %2 passes/s   %3</translation>
    </message>
    <message>
        <source>Параметр</source>
        <translation>Parameter</translation>
    </message>
    <message>
        <source>Значение</source>
        <translation>Value</translation>
    </message>
    <message>
        <source>Ед.</source>
        <translation>Unit</translation>
    </message>
    <message>
        <source>Мин</source>
        <translation>Min</translation>
    </message>
    <message>
        <source>Макс</source>
        <translation>Max</translation>
    </message>
    <message>
        <source>Коды неисправностей (%1%2): </source>
        <translation>Trouble codes (%1%2): </translation>
    </message>
    <message>
        <source>, изменились</source>
        <translation>, changed</translation>
    </message>
    <message>
        <source>... ещё %1 (терминал низок)</source>
        <translation>... %1 more (terminal too low)</translation>
    </message>
    <message>
        <source>--car и --export относятся только к команде history</source>
        <translation>--car and --export apply to the history command only</translation>
    </message>
    <message>
        <source>morvane-cli [--history URL|FILE|off] history [--car VIN|SERIAL] [--export FILE.json]
  История автомобилей: автомобили, последний визит первым; с --car -
  визиты автомобиля с кодами (read, cleared, returned - вернулся после
  стирания) и статистикой параметров. --export: вся история автомобиля
  (без --car - всех) в файл JSON.
</source>
        <translation>morvane-cli [--history URL|FILE|off] history [--car VIN|SERIAL] [--export FILE.json]
  The history of cars: the cars, the last visit first; with --car -
  the car&apos;s visits with their codes (read, cleared, returned - came back
  after clearing) and parameter statistics. --export: the whole history
  of the car (without --car - of all) to a JSON file.
</translation>
    </message>
    <message>
        <source>%1  VIN %2  номера %3  %4  визитов %5</source>
        <translation>%1  VIN %2  plates %3  %4  visits %5</translation>
    </message>
    <message>
        <source>история не ведётся (--history off)</source>
        <translation>no history is kept (--history off)</translation>
    </message>
    <message>
        <source>Файл истории %1 повреждён или записан более новой версией программы: он сохранён как %2, начата новая история</source>
        <translation>The history file %1 is damaged or written by a newer version of the program: it was kept as %2, a new history was begun</translation>
    </message>
    <message>
        <source>история %1 недоступна: %2</source>
        <translation>history %1 is not available: %2</translation>
    </message>
    <message>
        <source>в истории нет автомобиля %1</source>
        <translation>the history has no car %1</translation>
    </message>
    <message>
        <source>не удалось записать файл %1</source>
        <translation>could not write the file %1</translation>
    </message>
    <message>
        <source>История записана в файл </source>
        <translation>History written to the file </translation>
    </message>
    <message>
        <source>История пуста</source>
        <translation>The history is empty</translation>
    </message>
    <message>
        <source>Визит %1  %2 %3</source>
        <translation>Visit %1  %2 %3</translation>
    </message>
    <message>
        <source>  %1: мин %2  макс %3  среднее %4</source>
        <translation>  %1: min %2  max %3  mean %4</translation>
    </message>
    <message>
        <source>Использование: morvane-cli [--port PORT] [--adapter kline|elm327] [--json] КОМАНДА [ПАРАМЕТРЫ]

Команды:
  ports                  последовательные порты компьютера
  check                  проверка адаптера
  detect                 определение комплектации автомобиля
  ident                  паспорт ЭБУ двигателя и автомобиля
  live [--interval MS] [--duration S] [--csv FILE] [--lines]
                         текущие параметры двигателя: таблица на терминале,
                         строка на цикл в канале или с --lines
  codes                  коды неисправностей
  clear-codes            стирание кодов неисправностей
  raw ADDR HEX...        один запрос к блоку, печать кадра ответа
  report FILE.pdf [--duration S]
                         отчёт о диагностике ЭБУ двигателя в PDF
  history [--car VIN|SERIAL] [--export FILE.json]
                         история автомобилей и их визитов

Параметры:
  --port PORT            порт адаптера (/dev/ttyUSB0 ...), sim - симулятор
                         автомобиля; по умолчанию порт из option.cfg
  --adapter kline|elm327 вид адаптера (по умолчанию из option.adapter, иначе kline)
  --latency MS           задержка порта, который сам её не сообщает (псевдотерминал,
                         сетевой мост); по умолчанию из option.latency
  --family NAME          семейство ЭБУ двигателя, как в окне выбора блока
                         (&quot;Январь 5.1 E2&quot; или J51E2); иначе по определению;
                         OBD2 - любой автомобиль по общему протоколу OBD-II
                         (ident, live, codes, clear-codes)
  --json                 один объект JSON на строку
  --history URL|FILE|off где вести историю: postgresql://пользователь@сервер:порт/база,
                         файл SQLite или off; иначе MORVANE_HISTORY, option.history,
                         history.db в рабочей папке
  --lang ru|en           язык текстов (по умолчанию язык локали, иначе русский)
  --help                 эта справка; morvane-cli help КОМАНДА - о команде

Код завершения: 0 - выполнено, 1 - блок не ответил или отказал,
2 - ошибка в командной строке, 3 - порт не открылся или адаптер не отвечает.
Ctrl-C завершает сеанс (StopCommunication, журнал закрыт). Журналы - в LOG/.
</source>
        <translation>Usage: morvane-cli [--port PORT] [--adapter kline|elm327] [--json] COMMAND [OPTIONS]

Commands:
  ports                  the serial ports of this computer
  check                  check the adapter
  detect                 detect the car&apos;s configuration
  ident                  engine unit and vehicle passports
  live [--interval MS] [--duration S] [--csv FILE] [--lines]
                         live engine parameters: a table on a terminal,
                         a line a pass to a pipe or with --lines
  codes                  trouble codes
  clear-codes            clear the trouble codes
  raw ADDR HEX...        one request to a unit, its answer frame printed
  report FILE.pdf [--duration S]
                         engine unit diagnostic report as PDF
  history [--car VIN|SERIAL] [--export FILE.json]
                         the history of cars and their visits

Options:
  --port PORT            the adapter&apos;s port (/dev/ttyUSB0 ...), sim - the simulated
                         car; default: the port of option.cfg
  --adapter kline|elm327 the adapter&apos;s kind (default: from option.adapter, else kline)
  --latency MS           latency of a port that cannot tell it (pseudo-terminal,
                         network bridge); default: from option.latency
  --family NAME          engine unit family, as in the unit choice dialog
                         (&quot;Январь 5.1 E2&quot; or J51E2); else as detected;
                         OBD2 - any car by the common OBD-II protocol
                         (ident, live, codes, clear-codes)
  --json                 one JSON object a line
  --history URL|FILE|off where the history is kept: postgresql://user@server:port/base,
                         an SQLite file or off; else MORVANE_HISTORY, option.history,
                         history.db in the working folder
  --lang ru|en           language of the texts (default: the locale&apos;s, else Russian)
  --help                 this help; morvane-cli help COMMAND - about a command

Exit status: 0 - done, 1 - a unit did not answer or refused,
2 - a fault in the command line, 3 - the port did not open or the adapter does not answer.
Ctrl-C ends the session (StopCommunication, log closed). Logs are in LOG/.
</translation>
    </message>
</context>
<context>
    <name>TOptionBox</name>
    <message>
        <source>Язык меняется при следующем запуске программы</source>
        <translation>The language changes at the next start of the program</translation>
    </message>
    <message>
        <source>Язык интерфейса:</source>
        <translation>Interface language:</translation>
    </message>
</context>
</TS>
