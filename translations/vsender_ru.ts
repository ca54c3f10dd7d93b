<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru">
<context>
    <name>dropArea</name>
    <message>
        <source>%1
GiB</source>
        <translation>%1
ГиБ</translation>
    </message>
    <message>
        <source>%1
MiB</source>
        <translation>%1
МиБ</translation>
    </message>
    <message>
        <source>%1
KiB</source>
        <translation>%1
КиБ</translation>
    </message>
    <message numerus="yes">
        <source>%n
Bytes</source>
        <translation>
            <numerusform>%n
байт</numerusform>
            <numerusform>%n
байта</numerusform>
            <numerusform>%n
байт</numerusform>
        </translation>
    </message>
    <message>
        <source>drop
here</source>
        <translation>Файл
сюда</translation>
    </message>
    <message>
        <source>Click here for copy link to clipboard
%1</source>
        <translation>Нажмите здесь, чтобы скопировать ссылку в буфер обмена
%1</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>vAreaSelector</name>
    <message>
        <source>An upload is still running: press the key again when it is done</source>
        <translation>Загрузка ещё идёт: нажмите клавишу снова, когда она закончится</translation>
    </message>
</context>
<context>
    <name>vClipboardPicture</name>
    <message>
        <source>The clipboard picture is too large: %1 x %2 pixels</source>
        <translation>Изображение в буфере обмена слишком велико: %1 x %2 пикс.</translation>
    </message>
</context>
<context>
    <name>vCommandLine</name>
    <message>
        <source>Turns a screenshot, the clipboard or a picture file into a link on an image server.
A running vSender takes over what a later start asks for.</source>
        <translation>Превращает снимок экрана, содержимое буфера обмена или файл изображения в ссылку на сервере изображений.
Если vSender уже запущен, то, что просит следующий запуск, выполняет он.</translation>
    </message>
    <message>
        <source>A picture file to upload.</source>
        <translation>Файл изображения для загрузки.</translation>
    </message>
    <message>
        <source>Upload a screenshot.</source>
        <translation>Загрузить снимок экрана.</translation>
    </message>
    <message>
        <source>Put a screenshot on the clipboard.</source>
        <translation>Поместить снимок экрана в буфер обмена.</translation>
    </message>
    <message>
        <source>Mark an area of the screen to upload.</source>
        <translation>Выделить область экрана для загрузки.</translation>
    </message>
    <message>
        <source>Upload the clipboard&apos;s picture as JPEG.</source>
        <translation>Загрузить изображение из буфера обмена в формате JPEG.</translation>
    </message>
    <message>
        <source>Upload the clipboard&apos;s picture as PNG.</source>
        <translation>Загрузить изображение из буфера обмена в формате PNG.</translation>
    </message>
    <message>
        <source>Draw on a picture before uploading it.</source>
        <translation>Сделать пометки на изображении перед загрузкой.</translation>
    </message>
    <message>
        <source>Run a picture through a filter.</source>
        <translation>Обработать изображение фильтром.</translation>
    </message>
    <message>
        <source>Take a picture with the webcam.</source>
        <translation>Сделать снимок веб-камерой.</translation>
    </message>
    <message>
        <source>Open the settings.</source>
        <translation>Открыть настройки.</translation>
    </message>
    <message>
        <source>Show the main window.</source>
        <translation>Показать главное окно.</translation>
    </message>
    <message>
        <source>Switch saving to files instead of uploading on or off.</source>
        <translation>Включить или выключить сохранение в файлы вместо загрузки.</translation>
    </message>
    <message>
        <source>Give one action or one file at a time.</source>
        <translation>Укажите только одно действие или один файл.</translation>
    </message>
    <message>
        <source>file</source>
        <extracomment>The name of the file argument in the help, also shown as [file] in the usage line.</extracomment>
        <translation>файл</translation>
    </message>
    <message>
        <source>file.sxcu</source>
        <extracomment>The name of the value of --import-uploader in the help.</extracomment>
        <translation>файл.sxcu</translation>
    </message>
    <message>
        <source>Check a custom uploader, keep a copy and send uploads to it.</source>
        <translation>Проверить свой загрузчик, сохранить его копию и отправлять загрузки в него.</translation>
    </message>
    <message>
        <source>name</source>
        <extracomment>The name of the value of --destination in the help.</extracomment>
        <translation>имя</translation>
    </message>
    <message>
        <source>Send uploads to an imported uploader, or to the image server (server).</source>
        <translation>Отправлять загрузки в импортированный загрузчик или на сервер изображений (server).</translation>
    </message>
    <message>
        <source>List the destinations of uploads.</source>
        <translation>Перечислить, куда можно отправлять загрузки.</translation>
    </message>
</context>
<context>
    <name>vCurlPost</name>
    <message>
        <source>The server&apos;s answer is too long</source>
        <translation>Ответ сервера слишком длинный</translation>
    </message>
    <message>
        <source>Server certificate not trusted: %1</source>
        <translation>Сертификат сервера не является доверенным: %1</translation>
    </message>
    <message>
        <source>Cannot use the certificates in SSL_CERT_FILE: %1</source>
        <translation>Не удаётся использовать сертификаты из SSL_CERT_FILE: %1</translation>
    </message>
    <message>
        <source>TLS failed: %1</source>
        <translation>Ошибка TLS: %1</translation>
    </message>
    <message>
        <source>Cannot load libcurl: %1</source>
        <translation>Не удаётся загрузить libcurl: %1</translation>
    </message>
    <message>
        <source>The server did not answer within %1 seconds</source>
        <translation>Сервер не ответил за %1 с</translation>
    </message>
</context>
<context>
    <name>vCustomRequest</name>
    <message>
        <source>The answer holds no link: %1</source>
        <translation>В ответе нет ссылки: %1</translation>
    </message>
    <message>
        <source>Reading the answer took longer than %1 seconds</source>
        <translation>Разбор ответа занял больше %1 с</translation>
    </message>
    <message>
        <source>The uploader&apos;s RequestURL is not a usable http:// or https:// address</source>
        <translation>RequestURL загрузчика — не годный адрес http:// или https://</translation>
    </message>
</context>
<context>
    <name>vCustomUploader</name>
    <message>
        <source>The file cannot be read: %1.</source>
        <translation>Файл не читается: %1.</translation>
    </message>
    <message>
        <source>The file is larger than an uploader file can be (%1 KiB).</source>
        <translation>Файл больше, чем бывает файл загрузчика (%1 КиБ).</translation>
    </message>
    <message>
        <source>The file is not JSON: %1 at byte %2.</source>
        <translation>Файл — не JSON: %1 в байте %2.</translation>
    </message>
    <message>
        <source>The file holds no JSON object.</source>
        <translation>В файле нет объекта JSON.</translation>
    </message>
    <message>
        <source>The RequestMethod &quot;%1&quot; is not one of GET, POST, PUT, PATCH and DELETE.</source>
        <translation>RequestMethod «%1» — не GET, POST, PUT, PATCH и не DELETE.</translation>
    </message>
    <message>
        <source>The key %1 is not a text.</source>
        <translation>Ключ %1 — не текст.</translation>
    </message>
    <message>
        <source>The name &quot;server&quot; stands for the image server; give the uploader another Name.</source>
        <translation>Имя «server» означает сервер изображений; дайте загрузчику другое имя (Name).</translation>
    </message>
    <message>
        <source>The uploader names neither a Body nor a FileFormName, so it carries no file.</source>
        <translation>У загрузчика нет ни Body, ни FileFormName, так что файл он не передаёт.</translation>
    </message>
    <message>
        <source>The Body &quot;%1&quot; is not one of None, MultipartFormData, FormURLEncoded, JSON, XML and Binary.</source>
        <translation>Body «%1» — не None, MultipartFormData, FormURLEncoded, JSON, XML и не Binary.</translation>
    </message>
    <message>
        <source>A body of type %1 carries no file, so there is nothing to upload.</source>
        <translation>Тело типа %1 не передаёт файл, так что загружать нечего.</translation>
    </message>
    <message>
        <source>A MultipartFormData body needs a FileFormName for the file.</source>
        <translation>Телу MultipartFormData нужен FileFormName для файла.</translation>
    </message>
    <message>
        <source>The key %1 is not a JSON object.</source>
        <translation>Ключ %1 — не объект JSON.</translation>
    </message>
    <message>
        <source>The value of &quot;%1&quot; in the key %2 is not a text.</source>
        <translation>Значение «%1» в ключе %2 — не текст.</translation>
    </message>
    <message>
        <source>The uploader has no RequestURL.</source>
        <translation>У загрузчика нет RequestURL.</translation>
    </message>
    <message>
        <source>The RequestURL does not start with http:// or https://.</source>
        <translation>RequestURL начинается не с http:// и не с https://.</translation>
    </message>
    <message>
        <source>The key %1 is not a JSON array.</source>
        <translation>Ключ %1 — не массив JSON.</translation>
    </message>
    <message>
        <source>The regular expression &quot;%1&quot; in the key RegexList is not valid: %2.</source>
        <translation>Регулярное выражение «%1» в ключе RegexList неверно: %2.</translation>
    </message>
    <message>
        <source>A header name holds a line break.</source>
        <translation>В имени заголовка есть перевод строки.</translation>
    </message>
    <message>
        <source>The header name &quot;%1&quot; is not valid.</source>
        <translation>Имя заголовка «%1» недопустимо.</translation>
    </message>
    <message>
        <source>The value of the header &quot;%1&quot; holds a line break.</source>
        <translation>В значении заголовка «%1» есть перевод строки.</translation>
    </message>
    <message>
        <source>Custom uploader</source>
        <translation>Свой загрузчик</translation>
    </message>
</context>
<context>
    <name>vDesktopManager</name>
    <message>
        <source>%1 (primary)</source>
        <translation>%1 (основной)</translation>
    </message>
</context>
<context>
    <name>vDestinations</name>
    <message>
        <source>Uploads now go to the image server.</source>
        <translation>Теперь загрузки идут на сервер изображений.</translation>
    </message>
    <message>
        <source>Uploads now go to the uploader &quot;%1&quot;.</source>
        <translation>Теперь загрузки идут в загрузчик «%1».</translation>
    </message>
    <message>
        <source>Image server</source>
        <translation>Сервер изображений</translation>
    </message>
    <message>
        <source>The destination &quot;%1&quot; is not among the imported uploaders</source>
        <translation>Среди импортированных загрузчиков нет «%1»</translation>
    </message>
    <message>
        <source>The uploader &quot;%1&quot; no longer works: %2</source>
        <translation>Загрузчик «%1» больше не работает: %2</translation>
    </message>
    <message>
        <source>There is no uploader named &quot;%1&quot;.</source>
        <translation>Загрузчика с именем «%1» нет.</translation>
    </message>
    <message>
        <source>The choice cannot be written to %1: %2.</source>
        <translation>Выбор не удаётся записать в %1: %2.</translation>
    </message>
    <message>
        <source>The uploader cannot be stored in %1: %2.</source>
        <translation>Загрузчик не удаётся сохранить в %1: %2.</translation>
    </message>
</context>
<context>
    <name>vDll</name>
    <message>
        <source>A media player handed over a file that is no picture; it was not uploaded: %1</source>
        <translation>Медиаплеер передал файл, который не является картинкой; он не загружен: %1</translation>
    </message>
</context>
<context>
    <name>vEditorWindow</name>
    <message>
        <source>Not a picture: %1</source>
        <translation>Это не изображение: %1</translation>
    </message>
</context>
<context>
    <name>vExternal</name>
    <message>
        <source>Enter your passkey</source>
        <translation>Введите свой ключ доступа</translation>
    </message>
    <message>
        <source>Enter your new passkey and remember. Length of this is from 5 to 32 symbols.</source>
        <translation>Введите новый ключ доступа и запомните его. Длина ключа — от 5 до 32 символов.</translation>
    </message>
    <message>
        <source>You&apos;re already registered</source>
        <translation>Вы уже зарегистрированы</translation>
    </message>
    <message>
        <source>Incorrect passkey</source>
        <translation>Неверный ключ доступа</translation>
    </message>
    <message>
        <source>You&apos;re logged in as %1</source>
        <translation>Вы вошли как %1</translation>
    </message>
    <message>
        <source>Passkey</source>
        <translation>Ключ доступа</translation>
    </message>
</context>
<context>
    <name>vFile</name>
    <message>
        <source>Select directory where screenshot will be saved</source>
        <translation>Выберите папку, в которую будет сохранён снимок экрана</translation>
    </message>
    <message>
        <source>Could not save into %1: %2</source>
        <translation>Не удалось сохранить в %1: %2</translation>
    </message>
    <message>
        <source>every name of this moment is taken</source>
        <translation>все имена для этого момента уже заняты</translation>
    </message>
</context>
<context>
    <name>vFilterAbstract</name>
    <message>
        <source>Original</source>
        <translation>Оригинал</translation>
    </message>
</context>
<context>
    <name>vFilterClass</name>
    <message>
        <source>Filters</source>
        <translation>Фильтры</translation>
    </message>
</context>
<context>
    <name>vFilterMonochrome</name>
    <message>
        <source>Monochrome</source>
        <translation>Монохромный</translation>
    </message>
</context>
<context>
    <name>vGallery</name>
    <message>
        <source>Name can&apos;t be empty.</source>
        <translation>Название не может быть пустым.</translation>
    </message>
    <message>
        <source>Description can&apos;t be empty.</source>
        <translation>Описание не может быть пустым.</translation>
    </message>
    <message>
        <source>ID can&apos;t be empty.</source>
        <translation>Идентификатор не может быть пустым.</translation>
    </message>
    <message>
        <source>Unknown error.</source>
        <translation>Неизвестная ошибка.</translation>
    </message>
    <message>
        <source>Gallery&apos;s id isn&apos;t correct.</source>
        <translation>Неверный идентификатор галереи.</translation>
    </message>
</context>
<context>
    <name>vGalleryClass</name>
    <message>
        <source>Galleries</source>
        <translation>Галереи</translation>
    </message>
    <message>
        <source>Create a new gallery</source>
        <translation>Создать новую галерею</translation>
    </message>
    <message>
        <source>Use a legacy gallery</source>
        <translation>Использовать существующую галерею</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation>Название:</translation>
    </message>
    <message>
        <source>Description:</source>
        <translation>Описание:</translation>
    </message>
    <message>
        <source>Create</source>
        <translation>Создать</translation>
    </message>
    <message>
        <source>ID:</source>
        <translation>ID:</translation>
    </message>
    <message>
        <source>Use</source>
        <translation>Использовать</translation>
    </message>
</context>
<context>
    <name>vHighlighterClass</name>
    <message>
        <source>Highlighter</source>
        <translation>Маркер</translation>
    </message>
</context>
<context>
    <name>vImageServer</name>
    <message>
        <source>No server address</source>
        <translation>Не задан адрес сервера</translation>
    </message>
    <message>
        <source>Unusable server address &quot;%1&quot;: only http:// and https:// are supported</source>
        <translation>Непригодный адрес сервера «%1»: поддерживаются только http:// и https://</translation>
    </message>
    <message>
        <source>Unusable server address &quot;%1&quot;: expected %2://host[:port]</source>
        <translation>Непригодный адрес сервера «%1»: ожидается %2://host[:port]</translation>
    </message>
    <message>
        <source>Unusable server address &quot;%1&quot;: expected host[:port]</source>
        <translation>Непригодный адрес сервера «%1»: ожидается host[:port]</translation>
    </message>
</context>
<context>
    <name>vImageView</name>
    <message>
        <source>Loading image... </source>
        <translation>Загрузка изображения... </translation>
    </message>
</context>
<context>
    <name>vLast</name>
    <message>
        <source>Error while loading last images.</source>
        <translation>Ошибка при загрузке последних изображений.</translation>
    </message>
    <message>
        <source>Click on image for copy link to clipboard</source>
        <translation>Нажмите на изображение, чтобы скопировать ссылку в буфер обмена</translation>
    </message>
    <message>
        <source>Published at %1</source>
        <translation>Опубликовано %1</translation>
    </message>
    <message>
        <source>Link was successfully copied to clipboard</source>
        <translation>Ссылка скопирована в буфер обмена</translation>
    </message>
</context>
<context>
    <name>vLastClass</name>
    <message>
        <source>Last 10 images</source>
        <translation>Последние 10 изображений</translation>
    </message>
    <message>
        <source>Loading...</source>
        <translation>Загрузка...</translation>
    </message>
</context>
<context>
    <name>vPortalHotKeys</name>
    <message>
        <source>it refused a session (answer %1)</source>
        <translation>портал отказал в сеансе (ответ %1)</translation>
    </message>
    <message>
        <source>it did not bind the shortcuts (answer %1)</source>
        <translation>портал не назначил сочетания клавиш (ответ %1)</translation>
    </message>
    <message>
        <source>it bound %1 of the %2 shortcuts asked for</source>
        <translation>портал назначил %1 из %2 запрошенных сочетаний клавиш</translation>
    </message>
</context>
<context>
    <name>vPortalRequest</name>
    <message>
        <source>it did not answer in time</source>
        <translation>портал не ответил вовремя</translation>
    </message>
    <message>
        <source>it left the session bus before answering</source>
        <translation>портал покинул сеансовую шину, не ответив</translation>
    </message>
    <message>
        <source>there is no session bus</source>
        <translation>нет сеансовой шины</translation>
    </message>
</context>
<context>
    <name>vPortalScreenGrabber</name>
    <message>
        <source>The desktop portal&apos;s screenshot could not be read: %1</source>
        <translation>Не удалось прочитать снимок экрана от портала рабочего стола: %1</translation>
    </message>
    <message>
        <source>The desktop portal did not take the screenshot</source>
        <translation>Портал рабочего стола не сделал снимок экрана</translation>
    </message>
    <message>
        <source>The desktop portal answered the screenshot with the unknown code %1</source>
        <translation>Портал рабочего стола ответил на запрос снимка экрана неизвестным кодом %1</translation>
    </message>
    <message>
        <source>it named no file</source>
        <translation>портал не указал файл</translation>
    </message>
    <message>
        <source>Screen grabs in a Wayland session need the desktop portal (xdg-desktop-portal) with its Screenshot interface, and the request to it failed: %1</source>
        <translation>Для снимков экрана в сеансе Wayland нужен портал рабочего стола (xdg-desktop-portal) с интерфейсом Screenshot, но запрос к нему не удался: %1</translation>
    </message>
</context>
<context>
    <name>vPreviewClass</name>
    <message>
        <source>Preview</source>
        <translation>Просмотр</translation>
    </message>
</context>
<context>
    <name>vScreenSelectClass</name>
    <message>
        <source>Select screen</source>
        <translation>Выбор экрана</translation>
    </message>
</context>
<context>
    <name>vSender</name>
    <message>
        <source>Not a file: %1</source>
        <translation>Это не файл: %1</translation>
    </message>
    <message>
        <source>Another program holds these hotkeys, so they do nothing here: %1</source>
        <translation>Эти сочетания клавиш заняты другой программой, поэтому здесь они не работают: %1</translation>
    </message>
    <message>
        <source>This desktop hands out no global hotkeys to programs (%1). Bind keys in the desktop&apos;s own shortcut settings to the commands &quot;vsender --upload-screen&quot;, &quot;vsender --area&quot; and the others that &quot;vsender --help&quot; lists.</source>
        <translation>Эта среда рабочего стола не даёт программам глобальных сочетаний клавиш (%1). Назначьте клавиши в её собственных настройках сочетаний клавиш командам «vsender --upload-screen», «vsender --area» и остальным, которые перечисляет «vsender --help».</translation>
    </message>
    <message>
        <source>You&apos;re not authorized</source>
        <translation>Вы не авторизованы</translation>
    </message>
    <message>
        <source>%1 bytes of %2</source>
        <translation>Отправлено байт: %1 из %2</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Save to file is enabled</source>
        <translation>Сохранение в файл включено</translation>
    </message>
    <message>
        <source>Save to file is disabled</source>
        <translation>Сохранение в файл выключено</translation>
    </message>
    <message>
        <source>You&apos;re logged out</source>
        <translation>Вы вышли из учётной записи</translation>
    </message>
    <message>
        <source>Click to
copy link</source>
        <translation>Щёлкните, чтобы
скопировать ссылку</translation>
    </message>
</context>
<context>
    <name>vSettings</name>
    <message>
        <source>Choose color for left button</source>
        <translation>Выберите цвет для левой кнопки</translation>
    </message>
    <message>
        <source>Choose color for right button</source>
        <translation>Выберите цвет для правой кнопки</translation>
    </message>
    <message>
        <source>Select directory where screenshots will be saved</source>
        <translation>Выберите папку, в которую будут сохраняться снимки экрана</translation>
    </message>
</context>
<context>
    <name>vSettingsClass</name>
    <message>
        <source>Settings</source>
        <translation>Настройки</translation>
    </message>
    <message>
        <source>Media players</source>
        <translation>Медиапроигрыватели</translation>
    </message>
    <message>
        <source>Enable</source>
        <translation>Включить</translation>
    </message>
    <message>
        <source>List your media player executables separated by commas (example: mpc-hc.exe):</source>
        <translation>Перечислите исполняемые файлы ваших медиапроигрывателей через запятую (например, mpc-hc.exe):</translation>
    </message>
    <message>
        <source>Save to file</source>
        <translation>Сохранение в файл</translation>
    </message>
    <message>
        <source>Select directory:</source>
        <translation>Выберите папку:</translation>
    </message>
    <message>
        <source>Browse</source>
        <translation>Обзор</translation>
    </message>
    <message>
        <source>Ask me every time</source>
        <translation>Спрашивать каждый раз</translation>
    </message>
    <message>
        <source>Highlighter colors</source>
        <translation>Цвета маркера</translation>
    </message>
    <message>
        <source>Left button</source>
        <translation>Левая кнопка</translation>
    </message>
    <message>
        <source>Right button</source>
        <translation>Правая кнопка</translation>
    </message>
    <message>
        <source>Opacity:</source>
        <translation>Непрозрачность:</translation>
    </message>
    <message>
        <source>Width:</source>
        <translation>Толщина:</translation>
    </message>
    <message>
        <source>Folder watcher</source>
        <translation>Наблюдение за папками</translation>
    </message>
    <message>
        <source>Select folders to watch:</source>
        <translation>Выберите папки для наблюдения:</translation>
    </message>
    <message>
        <source>Screens</source>
        <translation>Экраны</translation>
    </message>
    <message>
        <source>Screenshot sources</source>
        <translation>Источники снимков экрана</translation>
    </message>
    <message>
        <source>If you have more than one screen select the source of screenshots</source>
        <translation>Если у вас несколько экранов, выберите источник снимков экрана</translation>
    </message>
    <message>
        <source>Primary screen</source>
        <translation>Основной экран</translation>
    </message>
    <message>
        <source>Cursor screen</source>
        <translation>Экран с курсором</translation>
    </message>
    <message>
        <source>Ask me every time when I do screenshot</source>
        <translation>Спрашивать при каждом снимке экрана</translation>
    </message>
    <message>
        <source>Concatenate screenshots from all screens (like Windows does)</source>
        <translation>Объединять снимки всех экранов (как в Windows)</translation>
    </message>
    <message>
        <source>Area selector settings</source>
        <translation>Настройки выделения области</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;If you have more than one screen select the source of screenshots for area selector and where area selector will be opened&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Если у вас несколько экранов, выберите источник снимков для выделения области и экран, на котором оно будет открываться&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Settings will be applied automatically as you click at a control.&lt;br /&gt;Settings will be deleted when the application closes.</source>
        <translation>Настройки применяются сразу, как только вы нажимаете на элемент управления.&lt;br /&gt;Настройки будут удалены при закрытии программы.</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Закрыть</translation>
    </message>
</context>
<context>
    <name>vSingleInstance</name>
    <message>
        <source>No private folder to meet other starts of vSender in; running on its own.</source>
        <translation>Нет личной папки для связи с другими запусками vSender; программа работает сама по себе.</translation>
    </message>
    <message>
        <source>The running vSender did not answer.</source>
        <translation>Запущенный vSender не ответил.</translation>
    </message>
    <message>
        <source>Cannot take the lock %1; running on its own.</source>
        <translation>Не удаётся захватить блокировку %1; программа работает сама по себе.</translation>
    </message>
    <message>
        <source>Another start of vSender is under way but does not answer.</source>
        <translation>Другой запуск vSender ещё идёт, но не отвечает.</translation>
    </message>
    <message>
        <source>Cannot listen on %1: %2; running on its own.</source>
        <translation>Не удаётся принимать подключения на %1: %2; программа работает сама по себе.</translation>
    </message>
</context>
<context>
    <name>vTrayIcon</name>
    <message>
        <source>Send as JPG</source>
        <translation>Отправить как JPG</translation>
    </message>
    <message>
        <source>Send as PNG</source>
        <translation>Отправить как PNG</translation>
    </message>
    <message>
        <source>Last 10 images</source>
        <translation>Последние 10 изображений</translation>
    </message>
    <message>
        <source>Copy link</source>
        <translation>Копировать ссылку</translation>
    </message>
    <message>
        <source>Screenshot was successfully uploaded</source>
        <translation>Снимок экрана успешно загружен</translation>
    </message>
    <message>
        <source>Loading...</source>
        <translation>Загрузка...</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Ошибка</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Информация</translation>
    </message>
    <message>
        <source>You&apos;re %1</source>
        <translation>Вы — %1</translation>
    </message>
    <message>
        <source>You&apos;re logged in as %1</source>
        <translation>Вы вошли как %1</translation>
    </message>
    <message>
        <source>The link is ready</source>
        <translation>Ссылка готова</translation>
    </message>
    <message>
        <source>The desktop did not let the program put it on the clipboard. Click here to copy it:
%1</source>
        <translation>Рабочий стол не дал программе поместить её в буфер обмена. Щёлкните здесь, чтобы скопировать её:
%1</translation>
    </message>
    <message>
        <source>Upload to</source>
        <translation>Отправлять в</translation>
    </message>
    <message>
        <source>Copy deletion link</source>
        <translation>Копировать ссылку для удаления</translation>
    </message>
    <message>
        <source>Uploads go to &quot;%1&quot;</source>
        <translation>Отправка в «%1»</translation>
    </message>
    <message>
        <source>Image server</source>
        <translation>Сервер изображений</translation>
    </message>
</context>
<context>
    <name>vUploadBody</name>
    <message>
        <source>Cannot read %1: %2</source>
        <translation>Не удаётся прочитать %1: %2</translation>
    </message>
    <message>
        <source>%1 changed while it was being sent</source>
        <translation>Файл %1 изменился во время отправки</translation>
    </message>
</context>
<context>
    <name>vUploadRequest</name>
    <message>
        <source>Not a regular file: %1</source>
        <translation>Это не обычный файл: %1</translation>
    </message>
    <message>
        <source>Cannot read %1: %2</source>
        <translation>Не удаётся прочитать %1: %2</translation>
    </message>
</context>
<context>
    <name>vUploadResult</name>
    <message>
        <source>The server&apos;s answer is not a stored name</source>
        <translation>Ответ сервера не является именем сохранённого файла</translation>
    </message>
</context>
<context>
    <name>vUploadService</name>
    <message>
        <source>The clipboard holds no picture</source>
        <translation>В буфере обмена нет изображения</translation>
    </message>
    <message>
        <source>The picture is too large to send</source>
        <translation>Изображение слишком велико для отправки</translation>
    </message>
</context>
<context>
    <name>vUploaderExpressions</name>
    <message>
        <source>%1 at character %2</source>
        <translation>%1 в символе %2</translation>
    </message>
    <message>
        <source>The key %1 uses the unknown expression &quot;%2&quot;.</source>
        <translation>Ключ %1 использует неизвестное выражение «%2».</translation>
    </message>
    <message>
        <source>The expression &quot;%1&quot; in the key %2 needs an argument.</source>
        <translation>Выражению «%1» в ключе %2 нужен аргумент.</translation>
    </message>
    <message>
        <source>The key %1 uses &quot;%2&quot;, which reads the answer, before the request is sent.</source>
        <translation>Ключ %1 использует «%2», которое читает ответ, ещё до отправки запроса.</translation>
    </message>
    <message>
        <source>The expression &quot;regex&quot; in the key %1 names entry %2 of RegexList, which holds %3.</source>
        <translation>Выражение «regex» в ключе %1 ссылается на элемент %2 списка RegexList, в котором их %3.</translation>
    </message>
    <message>
        <source>The regular expression &quot;%1&quot; in the key %2 is not valid: %3.</source>
        <translation>Регулярное выражение «%1» в ключе %2 неверно: %3.</translation>
    </message>
</context>
<context>
    <name>vUploaderQuestionClass</name>
    <message>
        <source>Upload</source>
        <translation>Отправка</translation>
    </message>
</context>
<context>
    <name>vUploaderQuestionDialog</name>
    <message>
        <source>Choose one:</source>
        <translation>Выберите один вариант:</translation>
    </message>
    <message>
        <source>Upload to %1</source>
        <translation>Отправка в %1</translation>
    </message>
</context>
<context>
    <name>vWebCam</name>
    <message>
        <source>Error</source>
        <translation>Ошибка</translation>
    </message>
    <message>
        <source>Web Cams are not found!</source>
        <translation>Веб-камеры не найдены!</translation>
    </message>
    <message>
        <source>No folder for the picture: %1</source>
        <translation>Нет папки для снимка: %1</translation>
    </message>
    <message>
        <source>Image file are not found!</source>
        <translation>Файл изображения не найден!</translation>
    </message>
    <message>
        <source>An upload is still running: press &quot;Upload as JPG&quot; again when it is done</source>
        <translation>Загрузка ещё идёт: нажмите «Загрузить как JPG» снова, когда она закончится</translation>
    </message>
</context>
<context>
    <name>vWebCamClass</name>
    <message>
        <source>WebCam</source>
        <translation>Веб-камера</translation>
    </message>
    <message>
        <source>Capture</source>
        <translation>Снять</translation>
    </message>
    <message>
        <source>Capture in 3 seconds</source>
        <translation>Снять через 3 секунды</translation>
    </message>
    <message>
        <source>Upload as JPG</source>
        <translation>Загрузить как JPG</translation>
    </message>
    <message>
        <source>Open in highlighter</source>
        <translation>Открыть в маркере</translation>
    </message>
    <message>
        <source>Recapture</source>
        <translation>Переснять</translation>
    </message>
</context>
<context>
    <name>vWebCamModule</name>
    <message>
        <source>%1 holds no webcam window</source>
        <translation>в %1 нет окна веб-камеры</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Ошибка</translation>
    </message>
    <message>
        <source>The webcam window cannot be loaded: %1</source>
        <translation>Не удаётся загрузить окно веб-камеры: %1</translation>
    </message>
</context>
<context>
    <name>vWebCamSelectClass</name>
    <message>
        <source>Select webcam</source>
        <translation>Выбор веб-камеры</translation>
    </message>
</context>
</TS>
