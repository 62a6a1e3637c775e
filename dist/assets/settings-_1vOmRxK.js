// The settings window: four views (settings, draw a fish, my fish, about), every control wired to its
// host command. Text that comes from outside the page (backup names, fish names, weather answers,
// host error texts) is only ever set as text.
import { invoke, host } from './core-CYtF6UP-.js';
import { listen, emitTo } from './event-DrJ9mqYy.js';
import * as dlog from './dlog-CukQ8WuG.js';
import {
  LANGS, LANG_NAMES, t, addTranslations, applyI18n, normalizeLang, parseSettings, normalizeSettings,
  readSettingsFile, changeSettingsFile, SETTINGS_DEFAULTS, SETTINGS_CHANGED_EVENT, KEY_MAX, CITY_MAX,
  DRAWN_NAME_MAX, cleanName, cleanText, showToast, openModal, closeModal, isModalOpen, el, BASE_COLORS,
  BRUSH_COLORS, LOW_FISH_CAP, koiStyleFor, defaultKoiName, drawKoiPreview, previewPlace, currentWeatherUrl,
} from './fish-p5Xuy_30.js';

/* ---------------------------------------------------------------- texts of this page */

addTranslations('zh-CN', {
  'settings.city.placeholder': '城市（英文，留空用默认城市）',
  'settings.live.off': '未开启实时天气',
  'settings.live.noKey': '请先输入 Key',
  'settings.live.checking': '正在同步…',
  'settings.live.ok': '已同步：{city} · {desc} · {temp}°',
  'settings.live.badKey': 'Key 无效（HTTP {status}）',
  'settings.live.httpError': '同步失败（HTTP {status}）',
  'settings.live.failed': '同步失败：{err}',
  'settings.asset.running': '正在准备素材',
  'settings.asset.done': '素材已就绪',
  'draw.bodyW.thin': '纤细', 'draw.bodyW.wide': '圆润',
  'draw.tailLen.short': '短尾', 'draw.tailLen.long': '长尾',
  'draw.brushSize.mid': '中', 'draw.brushSize.thick': '粗',
  'draw.brushAlpha.mid': '适中', 'draw.brushAlpha.light': '淡',
  'draw.myList.sub': '{n} 条自定义锦鲤 · 删除后将同时从鱼池移除',
  'draw.myList.delete': '删除',
  'draw.myList.confirmDelete': '删除「{name}」？它会同时离开鱼池。',
  'draw.onlyOne': '手绘鱼限一条，请先删除旧的',
  'draw.added': '「{name}」已放入鱼池',
  'myfish.fed': '喂过 {n} 次',
  'myfish.noFeed': '还没有喂过食',
  'myfish.aff': '亲密度 {v}',
  'myfish.mood.clingy': '黏人', 'myfish.mood.close': '亲近', 'myfish.mood.curious': '好奇',
  'myfish.rename': '改名',
  'myfish.nameInvalid': '名字需要 2 到 8 个字',
  'about.log': '调试日志', 'about.logPath': '显示路径', 'about.logOpen': '打开所在文件夹',
  'backup.saved': '已备份：{name}',
  'backup.none': '还没有备份',
  'backup.confirmRestore': '用备份「{name}」替换现在的设置和鱼？',
  'backup.restored': '已从「{name}」恢复',
  'backup.broken': '这个备份不是有效的设置',
  'toast.failed': '操作失败：{err}',
  'toast.notSaved': '设置文件读不出来，改动不会保存',
});
addTranslations('en', {
  'settings.city.placeholder': 'City (in English; empty for the default)',
  'settings.live.off': 'Live weather is off',
  'settings.live.noKey': 'Enter a key first',
  'settings.live.checking': 'Syncing…',
  'settings.live.ok': 'Synced: {city} · {desc} · {temp}°',
  'settings.live.badKey': 'Invalid key (HTTP {status})',
  'settings.live.httpError': 'Sync failed (HTTP {status})',
  'settings.live.failed': 'Sync failed: {err}',
  'settings.asset.running': 'Preparing artwork',
  'settings.asset.done': 'Artwork ready',
  'draw.bodyW.thin': 'Slim', 'draw.bodyW.wide': 'Round',
  'draw.tailLen.short': 'Short', 'draw.tailLen.long': 'Long',
  'draw.brushSize.mid': 'Medium', 'draw.brushSize.thick': 'Thick',
  'draw.brushAlpha.mid': 'Medium', 'draw.brushAlpha.light': 'Light',
  'draw.myList.sub': '{n} drawn koi · deleting one also takes it out of the pond',
  'draw.myList.delete': 'Delete',
  'draw.myList.confirmDelete': 'Delete “{name}”? It leaves the pond too.',
  'draw.onlyOne': 'Only one drawn koi: delete the old one first',
  'draw.added': '“{name}” is in the pond',
  'myfish.fed': 'fed {n} times',
  'myfish.noFeed': 'Nobody has been fed yet',
  'myfish.aff': 'closeness {v}',
  'myfish.mood.clingy': 'clingy', 'myfish.mood.close': 'friendly', 'myfish.mood.curious': 'curious',
  'myfish.rename': 'Rename',
  'myfish.nameInvalid': 'A name has 2 to 8 characters',
  'about.log': 'Debug log', 'about.logPath': 'Show path', 'about.logOpen': 'Open its folder',
  'backup.saved': 'Backed up: {name}',
  'backup.none': 'No backups yet',
  'backup.confirmRestore': 'Replace the current settings and fish with the backup “{name}”?',
  'backup.restored': 'Restored from “{name}”',
  'backup.broken': 'This backup holds no valid settings',
  'toast.failed': 'That did not work: {err}',
  'toast.notSaved': 'The settings file cannot be read, so changes are not saved',
});

const ZH_TW = {
  'settings.city.placeholder': '城市（英文，留空用預設城市）',
  'settings.live.off': '未開啟即時天氣',
  'settings.live.noKey': '請先輸入 Key',
  'settings.live.checking': '正在同步…',
  'settings.live.ok': '已同步：{city} · {desc} · {temp}°',
  'settings.live.badKey': 'Key 無效（HTTP {status}）',
  'settings.live.httpError': '同步失敗（HTTP {status}）',
  'settings.live.failed': '同步失敗：{err}',
  'settings.asset.running': '正在準備素材',
  'settings.asset.done': '素材已就緒',
  'draw.bodyW.thin': '纖細', 'draw.bodyW.wide': '圓潤',
  'draw.tailLen.short': '短尾', 'draw.tailLen.long': '長尾',
  'draw.brushSize.mid': '中', 'draw.brushSize.thick': '粗',
  'draw.brushAlpha.mid': '適中', 'draw.brushAlpha.light': '淡',
  'draw.myList.sub': '{n} 條自訂錦鯉 · 刪除後將同時從魚池移除',
  'draw.myList.delete': '刪除',
  'draw.myList.confirmDelete': '刪除「{name}」？牠會同時離開魚池。',
  'draw.onlyOne': '手繪魚限一條，請先刪除舊的',
  'draw.added': '「{name}」已放入魚池',
  'myfish.fed': '餵過 {n} 次',
  'myfish.noFeed': '還沒有餵過食',
  'myfish.aff': '親密度 {v}',
  'myfish.mood.clingy': '黏人', 'myfish.mood.close': '親近', 'myfish.mood.curious': '好奇',
  'myfish.rename': '改名',
  'myfish.nameInvalid': '名字需要 2 到 8 個字',
  'about.log': '除錯日誌', 'about.logPath': '顯示路徑', 'about.logOpen': '開啟所在資料夾',
  'backup.saved': '已備份：{name}',
  'backup.none': '還沒有備份',
  'backup.confirmRestore': '用備份「{name}」取代現在的設定和魚？',
  'backup.restored': '已從「{name}」還原',
  'backup.broken': '這個備份不是有效的設定',
  'toast.failed': '操作失敗：{err}',
  'toast.notSaved': '設定檔讀不出來，變更不會儲存',
};
addTranslations('zh-TW', ZH_TW);
addTranslations('zh-HK', ZH_TW);
addTranslations('ja', {
  'settings.city.placeholder': '都市（英語、空欄なら既定の都市）',
  'settings.live.off': 'リアルタイム天気はオフです',
  'settings.live.noKey': '先に Key を入力してください',
  'settings.live.checking': '同期中…',
  'settings.live.ok': '同期済み：{city} · {desc} · {temp}°',
  'settings.live.badKey': 'Key が無効です（HTTP {status}）',
  'settings.live.httpError': '同期に失敗しました（HTTP {status}）',
  'settings.live.failed': '同期に失敗しました：{err}',
  'settings.asset.running': '素材を準備中',
  'settings.asset.done': '素材の準備ができました',
  'draw.bodyW.thin': 'ほっそり', 'draw.bodyW.wide': 'ふっくら',
  'draw.tailLen.short': '短め', 'draw.tailLen.long': '長め',
  'draw.brushSize.mid': '中', 'draw.brushSize.thick': '太',
  'draw.brushAlpha.mid': 'ふつう', 'draw.brushAlpha.light': '淡',
  'draw.myList.sub': '描いた鯉 {n} 匹 · 削除すると池からもいなくなります',
  'draw.myList.delete': '削除',
  'draw.myList.confirmDelete': '「{name}」を削除しますか？池からもいなくなります。',
  'draw.onlyOne': '描ける鯉は一匹だけです。先に古い鯉を削除してください',
  'draw.added': '「{name}」を池に放しました',
  'myfish.fed': '餌 {n} 回',
  'myfish.noFeed': 'まだ誰にも餌をあげていません',
  'myfish.aff': 'なかよし度 {v}',
  'myfish.mood.clingy': 'べったり', 'myfish.mood.close': 'なかよし', 'myfish.mood.curious': 'きょうみしんしん',
  'myfish.rename': '名前を変える',
  'myfish.nameInvalid': '名前は 2〜8 文字です',
  'about.log': 'デバッグログ', 'about.logPath': 'パスを表示', 'about.logOpen': 'フォルダーを開く',
  'backup.saved': 'バックアップしました：{name}',
  'backup.none': 'バックアップはまだありません',
  'backup.confirmRestore': 'バックアップ「{name}」で今の設定と鯉を置き換えますか？',
  'backup.restored': '「{name}」から復元しました',
  'backup.broken': 'このバックアップには有効な設定がありません',
  'toast.failed': 'うまくいきませんでした：{err}',
  'toast.notSaved': '設定ファイルを読めないため、変更は保存されません',
});
addTranslations('ko', {
  'settings.city.placeholder': '도시(영어, 비우면 기본 도시)',
  'settings.live.off': '실시간 날씨가 꺼져 있습니다',
  'settings.live.noKey': '먼저 Key를 입력하세요',
  'settings.live.checking': '동기화 중…',
  'settings.live.ok': '동기화됨: {city} · {desc} · {temp}°',
  'settings.live.badKey': 'Key가 유효하지 않습니다(HTTP {status})',
  'settings.live.httpError': '동기화 실패(HTTP {status})',
  'settings.live.failed': '동기화 실패: {err}',
  'settings.asset.running': '리소스 준비 중',
  'settings.asset.done': '리소스 준비 완료',
  'draw.bodyW.thin': '날씬', 'draw.bodyW.wide': '통통',
  'draw.tailLen.short': '짧게', 'draw.tailLen.long': '길게',
  'draw.brushSize.mid': '중간', 'draw.brushSize.thick': '굵게',
  'draw.brushAlpha.mid': '보통', 'draw.brushAlpha.light': '연하게',
  'draw.myList.sub': '직접 그린 잉어 {n}마리 · 삭제하면 연못에서도 사라집니다',
  'draw.myList.delete': '삭제',
  'draw.myList.confirmDelete': '「{name}」을(를) 삭제할까요? 연못에서도 사라집니다.',
  'draw.onlyOne': '그린 잉어는 한 마리만 둘 수 있어요. 먼저 예전 잉어를 삭제하세요',
  'draw.added': '「{name}」을(를) 연못에 넣었습니다',
  'myfish.fed': '먹이 {n}번',
  'myfish.noFeed': '아직 먹이를 준 적이 없어요',
  'myfish.aff': '친밀도 {v}',
  'myfish.mood.clingy': '껌딱지', 'myfish.mood.close': '친근', 'myfish.mood.curious': '호기심',
  'myfish.rename': '이름 바꾸기',
  'myfish.nameInvalid': '이름은 2~8자입니다',
  'about.log': '디버그 로그', 'about.logPath': '경로 보기', 'about.logOpen': '폴더 열기',
  'backup.saved': '백업했습니다: {name}',
  'backup.none': '아직 백업이 없습니다',
  'backup.confirmRestore': '백업 「{name}」(으)로 현재 설정과 잉어를 바꿀까요?',
  'backup.restored': '「{name}」에서 복원했습니다',
  'backup.broken': '이 백업에는 올바른 설정이 없습니다',
  'toast.failed': '실패했습니다: {err}',
  'toast.notSaved': '설정 파일을 읽을 수 없어 변경 사항이 저장되지 않습니다',
});

/* ---------------------------------------------------------------- state */

const $ = (id) => document.getElementById(id);

const ASSET_POLL_MS = 1000;
const ASSET_DONE_MS = 1800;
const MYFISH_MAX = 8;
const FEED_TOP = 5;

// View names a page address or the host may name; anything else shows the settings view.
const VIEWS = {
  settings: { menu: 'setMenuSettings', view: 'setViewSettings' },
  draw: { menu: 'setMenuDraw', view: 'panel' },
  myfish: { menu: 'setMenuMyFish', view: 'setViewMyFish' },
  about: { menu: 'setMenuAbout', view: 'setViewAbout' },
};

const S = {
  settings: normalizeSettings(null),
  writable: true,
  lang: SETTINGS_DEFAULTS.lang,
  view: 'settings',
  autostart: false,
  lowMode: false,                  // the pond's performance choice ("gpu_info") is "low"
  live: { state: 'waiting', fields: null, gen: 0 },
  asset: { shown: false, hideTimer: 0 },
  renaming: null,
};

const toastEl = $('toast');
const say = (key, fields) => showToast(toastEl, t(S.lang, key, fields));
const fail = (err) => showToast(toastEl, t(S.lang, 'toast.failed', { err: String(err) }));

/* ---------------------------------------------------------------- settings file */

let writing = Promise.resolve(true);

// Applies one change on top of the file as it is now (the pond may have written fed counts since),
// writes it and tells the pond. A file that cannot be read is never written over.
function save(change) {
  writing = writing.then(async () => {
    if (!S.writable) { say('toast.notSaved'); return false; }
    const r = await changeSettingsFile(invoke, change, dlog);
    if (r.stage === 'notSettings') { S.writable = false; say('toast.notSaved'); return false; }
    if (!r.ok) { fail(r.error); return false; }
    S.settings = r.settings;
    emitTo('main', SETTINGS_CHANGED_EVENT, null).catch(() => {});
    return true;
  });
  return writing;
}

// Sets one setting, shows it at once, and stores it; a failed store shows the stored state again.
async function setSetting(key, value) {
  const before = S.settings[key];
  S.settings = Object.assign({}, S.settings, { [key]: value });
  renderSettings();
  if (!(await save((cur) => { cur[key] = value; }))) {
    S.settings = Object.assign({}, S.settings, { [key]: before });
    renderSettings();
    return false;
  }
  return true;
}

async function readSettings() {
  const r = await readSettingsFile(invoke);
  S.writable = r.ok;
  // A file that exists but cannot be read is not "no settings": show the defaults, write nothing.
  if (r.unreadable) dlog.error(`settings read failed: ${r.error}`);
  if (!r.ok) say('toast.settingsBroken');
  return r.settings;
}

async function rereadSettings() {
  await writing;
  const r = await readSettingsFile(invoke);
  if (!r.ok) return;
  const was = S.settings;
  S.settings = r.settings;
  renderAll();
  if (['owmKey', 'city', 'weatherMode'].some((k) => was[k] !== r.settings[k])) checkLive();
}

/* ---------------------------------------------------------------- views */

function showView(name) {
  const want = Object.prototype.hasOwnProperty.call(VIEWS, name) ? name : 'settings';
  S.view = want;
  for (const [key, v] of Object.entries(VIEWS)) {
    $(v.menu).classList.toggle('on', key === want);
    $(v.view).hidden = key !== want;
  }
  if (want === 'myfish') refreshMyFish();
}

/* ---------------------------------------------------------------- settings view */

// Choice groups: container, data attribute on its buttons, settings key.
const GROUPS = [
  ['dayModeSeg', 'mode', 'dayMode'],
  ['seasonSeg', 'season', 'season'],
  ['bgThemeGrid', 'btheme', 'bgTheme'],
  ['glintSeg', 'g', 'glint'],
  ['weatherModeSeg', 'wmode', 'weatherMode'],
  ['weatherTypeSeg', 'w', 'weatherType'],
  ['soundSeg', 'smode', 'sound'],
  ['widgetPick', 'wstyle', 'widgetStyle'],
];
const TOGGLES = [['waterFxToggle', 'waterFx'], ['egretToggle', 'egret']];

function renderToggle(button, on) {
  button.textContent = t(S.lang, on ? 'common.on' : 'common.off');
  button.classList.toggle('off', !on);
  button.setAttribute('aria-pressed', on ? 'true' : 'false');
}

function renderSettings() {
  const s = S.settings;
  for (const [id, attr, key] of GROUPS) {
    for (const b of $(id).querySelectorAll(`[data-${attr}]`)) b.classList.toggle('on', b.dataset[attr] === s[key]);
  }
  // The kind of weather is the user's only in the manual mode.
  $('weatherTypeSeg').classList.toggle('disabled', s.weatherMode !== 'manual');
  $('liveExtra').hidden = s.weatherMode !== 'live';
  $('dayModeHint').textContent = t(S.lang, `settings.dayMode.hint.${s.dayMode}`);
  $('fishCountRange').value = String(s.fishCount);
  $('fishCountVal').textContent = String(s.fishCount);
  // The pond never lowers the count for speed; only the low performance mode draws fewer.
  $('fishCapNote').textContent = t(S.lang, 'settings.fishCount.cap', { n: LOW_FISH_CAP });
  $('fishCapNote').hidden = !(S.lowMode && s.fishCount > LOW_FISH_CAP);
  for (const [id, key] of TOGGLES) renderToggle($(id), s[key]);
  $('soundLevelRow').hidden = s.sound === 'off';
  $('soundLevelRange').value = String(s.soundLevel);
  $('soundLevelVal').textContent = String(s.soundLevel);
  renderToggle($('autostartToggle'), S.autostart);
  $('owmKeyState').textContent = t(S.lang, s.owmKey ? 'settings.owm.stateOn' : 'settings.owm.stateOff');
  renderLive();
  renderLangDD();
}

function renderLangDD() {
  $('langDDCur').textContent = LANG_NAMES[S.lang] || S.lang;
  for (const item of $('langDDMenu').children) {
    const on = item.dataset.lang === S.lang;
    item.classList.toggle('on', on);
    item.setAttribute('aria-selected', on ? 'true' : 'false');
  }
}

function buildLangDD() {
  const menu = $('langDDMenu');
  for (const code of LANGS) {
    menu.append(el('div', { class: 'dd-item', role: 'option', 'data-lang': code, lang: code, tabindex: '-1', text: LANG_NAMES[code] }));
  }
  const dd = $('langDD');
  const setOpen = (open) => {
    dd.classList.toggle('open', open);
    $('langDDBtn').setAttribute('aria-expanded', open ? 'true' : 'false');
  };
  $('langDDBtn').addEventListener('click', (e) => { e.stopPropagation(); setOpen(!dd.classList.contains('open')); });
  menu.addEventListener('click', (e) => {
    const item = e.target.closest('.dd-item');
    if (!item) return;
    e.stopPropagation();
    setOpen(false);
    chooseLang(item.dataset.lang);
  });
  document.addEventListener('click', () => setOpen(false));
  document.addEventListener('keydown', (e) => { if (e.key === 'Escape') setOpen(false); });
}

async function chooseLang(code) {
  const lang = normalizeLang(code);
  applyLang(lang);
  // The tray menu follows the page's language; the host does not remember it.
  invoke('set_menu_lang', { lang }).catch(fail);
  if (!(await setSetting('lang', lang))) applyLang(S.settings.lang);
}

function applyLang(lang) {
  S.lang = applyI18n(lang);
  renderAll();
}

function wireSettings() {
  for (const [id, attr, key] of GROUPS) {
    $(id).addEventListener('click', (e) => {
      const b = e.target.closest(`[data-${attr}]`);
      if (!b || $(id).classList.contains('disabled')) return;
      const value = b.dataset[attr];
      if (value === S.settings[key]) return;
      setSetting(key, value).then((ok) => { if (ok && key === 'weatherMode' && value === 'live') checkLive(); });
    });
  }
  for (const [id, key] of TOGGLES) $(id).addEventListener('click', () => setSetting(key, !S.settings[key]));
  const range = (id, valId, key) => {
    $(id).addEventListener('input', () => { $(valId).textContent = $(id).value; });
    $(id).addEventListener('change', () => setSetting(key, Number($(id).value)));
  };
  range('fishCountRange', 'fishCountVal', 'fishCount');
  range('soundLevelRange', 'soundLevelVal', 'soundLevel');
  $('autostartToggle').addEventListener('click', toggleAutostart);
  $('backupBtn').addEventListener('click', saveBackup);
  $('restoreBtn').addEventListener('click', listBackups);
  $('owmKeyBtn').addEventListener('click', openKeyModal);
  $('keyCancel').addEventListener('click', () => closeModal($('keyModal')));
  $('keyConfirm').addEventListener('click', confirmKey);
  $('keyModal').addEventListener('keydown', (e) => {
    if (e.key === 'Enter') { e.preventDefault(); confirmKey(); }
    if (e.key === 'Escape') { e.preventDefault(); closeModal($('keyModal')); }
  });
}

/* ---------------------------------------------------------------- autostart */

async function readAutostart() {
  try {
    S.autostart = (await invoke('is_autostart', {})) === true;
  } catch (e) {
    S.autostart = false;
    dlog.warn(`is_autostart failed: ${e}`);
  }
}

async function toggleAutostart() {
  const enabled = !S.autostart;
  try {
    await invoke('set_autostart', { enabled });
    S.autostart = enabled;
  } catch (e) {
    fail(e);
  }
  renderToggle($('autostartToggle'), S.autostart);
}

async function readPerfMode() {
  try {
    const hw = await invoke('gpu_info', {});
    S.lowMode = !!hw && hw.mode === 'low';
  } catch (e) {
    dlog.warn(`gpu_info failed: ${e}`);
  }
}

/* ---------------------------------------------------------------- backups */

function backupName(date = new Date()) {
  const p = (n) => String(n).padStart(2, '0');
  return `pond-${date.getFullYear()}${p(date.getMonth() + 1)}${p(date.getDate())}-${p(date.getHours())}${p(date.getMinutes())}${p(date.getSeconds())}`;
}

async function saveBackup() {
  const name = backupName();
  try {
    const text = await invoke('settings_read', {});
    const parsed = parseSettings(text);
    const json = text === null || !parsed.ok ? JSON.stringify(S.settings) : String(text);
    await invoke('pond_backup_save', { name, json });
    say('backup.saved', { name });
  } catch (e) {
    fail(e);
  }
}

// The list of backups, greatest (newest) first, as buttons under the row.
async function listBackups() {
  let names;
  try {
    names = await invoke('pond_backup_list', {});
  } catch (e) {
    fail(e);
    return;
  }
  const old = $('backupList');
  if (old) old.remove();
  if (!Array.isArray(names) || !names.length) { say('backup.none'); return; }
  const list = el('div', { id: 'backupList', class: 'seg', style: 'flex: 1 1 100%' });
  for (const file of names) {
    if (typeof file !== 'string') continue;
    const stem = file.endsWith('.pond') ? file.slice(0, -5) : file;
    const b = el('button', { type: 'button', class: 'backup-item', text: stem });
    b.addEventListener('click', () => restoreBackup(stem));
    list.append(b);
  }
  $('backupRow').append(list);
}

async function restoreBackup(name) {
  if (!window.confirm(t(S.lang, 'backup.confirmRestore', { name }))) return;
  let text;
  try {
    text = await invoke('pond_backup_read', { name });
  } catch (e) {
    fail(e);
    return;
  }
  const parsed = parseSettings(text);
  if (!parsed.ok || text === null) { say('backup.broken'); return; }
  const restored = parsed.settings;
  const ok = await save((cur) => { for (const k of Object.keys(cur)) delete cur[k]; Object.assign(cur, restored); });
  if (!ok) return;
  const list = $('backupList');
  if (list) list.remove();
  applyLang(S.settings.lang);
  invoke('set_menu_lang', { lang: S.lang }).catch(fail);
  say('backup.restored', { name });
}

/* ---------------------------------------------------------------- live weather */

function openKeyModal() {
  $('keyInput').value = S.settings.owmKey;
  $('cityInput').value = S.settings.city;
  openModal($('keyModal'));
  $('keyInput').focus();
}

async function confirmKey() {
  if (!isModalOpen($('keyModal'))) return;
  const key = cleanText($('keyInput').value, KEY_MAX);
  const city = cleanText($('cityInput').value, CITY_MAX);
  closeModal($('keyModal'));
  const ok = await save((cur) => { cur.owmKey = key; cur.city = city; });
  if (!ok) return;
  renderSettings();
  say(key ? 'toast.keySaved' : 'toast.keyCleared');
  checkLive();
}

function renderLive() {
  const s = S.settings;
  let state = S.live.state;
  if (s.weatherMode !== 'live') state = 'off';
  else if (!s.owmKey) state = 'noKey';
  const key = state === 'waiting' ? 'settings.live.waiting' : `settings.live.${state}`;
  $('liveStatus').textContent = t(S.lang, key, S.live.fields || undefined);
}

function setLive(state, fields = null) {
  S.live.state = state;
  S.live.fields = fields;
  renderLive();
}

// One request for the current weather with the stored key, to tell the user whether it works. The
// address carries the key, so it goes into no log line and no notice.
async function checkLive() {
  const s = S.settings;
  if (s.weatherMode !== 'live' || !s.owmKey) { renderLive(); return; }
  const gen = ++S.live.gen;
  setLive('checking');
  try {
    const res = await invoke('live_fetch', { url: currentWeatherUrl(s, S.lang) });
    if (gen !== S.live.gen) return;
    const status = res && Number.isInteger(res.status) ? res.status : 0;
    if (status === 401 || status === 403) { setLive('badKey', { status }); return; }
    if (status !== 200) { setLive('httpError', { status: status || '?' }); return; }
    const j = JSON.parse(res.body);
    const w0 = (j && Array.isArray(j.weather) && j.weather[0]) || {};
    const temp = j && j.main && Number.isFinite(j.main.temp) ? Math.round(j.main.temp) : '?';
    setLive('ok', {
      city: typeof j.name === 'string' ? j.name.slice(0, 40) : '',
      desc: typeof w0.description === 'string' ? w0.description.slice(0, 40) : '',
      temp,
    });
  } catch (e) {
    if (gen !== S.live.gen) return;
    setLive('failed', { err: typeof e === 'string' ? e : 'invalid answer' });
    dlog.warn('weather check failed');
  }
}

/* ---------------------------------------------------------------- asset download batch */

function renderBatch(b) {
  const box = $('assetPrep');
  if (b && b.running) {
    clearTimeout(S.asset.hideTimer);
    S.asset.hideTimer = 0;
    S.asset.shown = true;
    const total = Number(b.total) || 0;
    const done = Math.min(Number(b.done) || 0, total);
    box.hidden = false;
    box.classList.remove('done');
    $('assetPrepLabel').textContent = b.current ? `${t(S.lang, 'settings.asset.running')} · ${String(b.current).slice(0, 60)}` : t(S.lang, 'settings.asset.running');
    $('assetPrepCount').textContent = `${done}/${total}`;
    $('assetPrepFill').style.width = `${total ? (done / total) * 100 : 0}%`;
  } else if (S.asset.shown && !S.asset.hideTimer) {
    // The batch has ended: a short green notice, then the block goes.
    box.classList.add('done');
    $('assetPrepLabel').textContent = t(S.lang, 'settings.asset.done');
    $('assetPrepFill').style.width = '100%';
    S.asset.hideTimer = setTimeout(() => {
      box.hidden = true;
      box.classList.remove('done');
      S.asset.shown = false;
      S.asset.hideTimer = 0;
    }, ASSET_DONE_MS);
  }
}

async function pollBatch() {
  try {
    renderBatch(await invoke('asset_batch_get', {}));
  } catch (_) { /* the block simply stays as it is */ }
  setTimeout(pollBatch, ASSET_POLL_MS);
}

/* ---------------------------------------------------------------- draw a fish */

const D = {
  base: BASE_COLORS[0],
  color: BRUSH_COLORS[0],
  tool: 'brush',
  strokes: [],
  current: null,
  layer: document.createElement('canvas'),
};

// The sketch keeps its fish in one place whatever the sliders say, so a painting stays on the body:
// placed for the widest body and the longest tail.
const SKETCH_FIT = { bodyW: 1.3, tailLen: 1.4 };

function sketchFish() {
  const bodyW = Number($('bodyWRange').value) / 100;
  const tailLen = Number($('tailLenRange').value) / 100;
  return { style: { id: 'custom', body: D.base.body, spot: D.base.spot, accent: D.base.spot, spots: 'none' }, spots: [], bodyW, tailLen };
}

// Where the pond lays a drawn fish's picture over its body, in sketch pixels: the rectangle the
// fish's renderer fills with a texture, on the fish as the sketch shows it.
function bodyBox(w, h) {
  const f = sketchFish();
  const { x, y, len } = previewPlace(SKETCH_FIT, w, h);
  return { x: x - 0.46 * len, y: y - 0.2 * len * f.bodyW, w: 0.9 * len, h: 0.4 * len * f.bodyW };
}

function paintLayer() {
  const c = D.layer;
  const g = c.getContext('2d');
  g.clearRect(0, 0, c.width, c.height);
  for (const s of [...D.strokes, D.current].filter(Boolean)) {
    g.save();
    g.globalCompositeOperation = s.tool === 'eraser' ? 'destination-out' : 'source-over';
    g.globalAlpha = s.tool === 'eraser' ? 1 : s.alpha;
    g.strokeStyle = s.color;
    g.fillStyle = s.color;
    g.lineWidth = s.size;
    g.lineCap = 'round';
    g.lineJoin = 'round';
    g.beginPath();
    s.points.forEach(([x, y], i) => (i ? g.lineTo(x, y) : g.moveTo(x, y)));
    if (s.points.length === 1) { g.arc(s.points[0][0], s.points[0][1], s.size / 2, 0, Math.PI * 2); g.fill(); } else g.stroke();
    g.restore();
  }
}

function renderSketch() {
  const c = $('sketch');
  const g = c.getContext('2d');
  g.clearRect(0, 0, c.width, c.height);
  drawKoiPreview(g, sketchFish(), c.width, c.height, SKETCH_FIT);
  paintLayer();
  g.drawImage(D.layer, 0, 0);
}

function sketchPoint(e) {
  const c = $('sketch');
  const r = c.getBoundingClientRect();
  return [((e.clientX - r.left) / r.width) * c.width, ((e.clientY - r.top) / r.height) * c.height];
}

function renderDrawValues() {
  const word = (v, lo, hi, keys) => t(S.lang, v < lo ? keys[0] : v > hi ? keys[2] : keys[1]);
  $('bodyWVal').textContent = word(Number($('bodyWRange').value), 92, 108, ['draw.bodyW.thin', 'common.standard', 'draw.bodyW.wide']);
  $('tailLenVal').textContent = word(Number($('tailLenRange').value), 90, 110, ['draw.tailLen.short', 'common.standard', 'draw.tailLen.long']);
  $('brushSizeVal').textContent = word(Number($('brushSizeRange').value), 7, 11, ['draw.brushSize.thin', 'draw.brushSize.mid', 'draw.brushSize.thick']);
  $('brushAlphaVal').textContent = word(Number($('brushAlphaRange').value), 55, 80, ['draw.brushAlpha.light', 'draw.brushAlpha.mid', 'draw.brushAlpha.heavy']);
  $('baseColorName').textContent = t(S.lang, D.base.key);
}

function wireDraw() {
  const c = $('sketch');
  D.layer.width = c.width;
  D.layer.height = c.height;
  for (const base of BASE_COLORS) {
    const b = el('button', { type: 'button', class: 'basecolor', 'data-base': base.id, style: `background:${base.body};--koi-spot:${base.spot}` });
    b.addEventListener('click', () => { D.base = base; renderDraw(); });
    $('baseColors').append(b);
  }
  for (const color of BRUSH_COLORS) {
    const b = el('button', { type: 'button', class: 'swatch', 'data-color': color, style: `background:${color}` });
    b.addEventListener('click', () => { D.color = color; D.tool = 'brush'; renderDraw(); });
    $('swatches').append(b);
  }
  c.addEventListener('pointerdown', (e) => {
    e.preventDefault();
    c.setPointerCapture?.(e.pointerId);
    D.current = { tool: D.tool, color: D.color, size: Number($('brushSizeRange').value), alpha: Number($('brushAlphaRange').value) / 100, points: [sketchPoint(e)] };
    renderSketch();
  });
  c.addEventListener('pointermove', (e) => {
    if (!D.current) return;
    D.current.points.push(sketchPoint(e));
    renderSketch();
  });
  const end = () => {
    if (!D.current) return;
    D.strokes.push(D.current);
    D.current = null;
    renderSketch();
  };
  c.addEventListener('pointerup', end);
  c.addEventListener('pointercancel', end);
  $('toolBrush').addEventListener('click', () => { D.tool = 'brush'; renderDraw(); });
  $('toolEraser').addEventListener('click', () => { D.tool = 'eraser'; renderDraw(); });
  $('undoSketch').addEventListener('click', () => { D.strokes.pop(); renderSketch(); });
  $('clearSketch').addEventListener('click', () => { D.strokes = []; renderSketch(); });
  for (const id of ['bodyWRange', 'tailLenRange', 'brushSizeRange', 'brushAlphaRange']) {
    $(id).addEventListener('input', () => { renderDrawValues(); renderSketch(); });
  }
  $('randName').addEventListener('click', () => { $('koiName').value = defaultKoiName(Math.floor(Math.random() * 25), S.lang); });
  $('addFish').addEventListener('click', addFish);
}

function renderDraw() {
  for (const b of $('baseColors').children) b.classList.toggle('on', b.dataset.base === D.base.id);
  for (const b of $('swatches').children) b.classList.toggle('on', b.dataset.color === D.color);
  $('toolBrush').classList.toggle('on', D.tool === 'brush');
  $('toolEraser').classList.toggle('on', D.tool === 'eraser');
  $('addFish').disabled = !!S.settings.customFish;
  renderDrawValues();
  renderSketch();
  renderMyList();
}

// The painting inside the body box, as the picture the pond lays over the fish's body.
function textureOf() {
  paintLayer();
  const box = bodyBox(D.layer.width, D.layer.height);
  const out = document.createElement('canvas');
  out.width = Math.round(box.w);
  out.height = Math.round(box.h);
  out.getContext('2d').drawImage(D.layer, box.x, box.y, box.w, box.h, 0, 0, out.width, out.height);
  return out.toDataURL('image/png');
}

async function addFish() {
  if (S.settings.customFish) { say('draw.onlyOne'); return; }
  const name = cleanText($('koiName').value, DRAWN_NAME_MAX) || defaultKoiName(Math.floor(Math.random() * 25), S.lang);
  const fish = {
    id: 'custom', name, body: D.base.body, spot: D.base.spot, texture: textureOf(),
    bodyW: Number($('bodyWRange').value), tailLen: Number($('tailLenRange').value),
  };
  let refused = false;
  const ok = await save((cur) => {
    if (cur.customFish) { refused = true; return; }
    cur.customFish = fish;
  });
  if (refused) { say('draw.onlyOne'); renderDraw(); return; }
  if (!ok) return;
  D.strokes = [];
  $('koiName').value = '';
  renderDraw();
  say('draw.added', { name });
}

function renderMyList() {
  const cf = S.settings.customFish;
  $('myListSub').textContent = t(S.lang, 'draw.myList.sub', { n: cf ? 1 : 0 });
  const box = $('myListItems');
  box.replaceChildren();
  if (!cf) return;
  // Twice the shown 44 x 18, with the painting on its body once the picture is decoded.
  const preview = el('canvas', { width: '88', height: '36' });
  const fish = { style: { id: 'custom', body: cf.body, spot: cf.spot, accent: cf.spot, spots: 'none' }, spots: [], bodyW: cf.bodyW / 100, tailLen: cf.tailLen / 100 };
  const paint = () => { const g = preview.getContext('2d'); g.clearRect(0, 0, 88, 36); drawKoiPreview(g, fish, 88, 36); };
  paint();
  if (cf.texture) {
    const img = new Image();
    img.onload = () => { fish.texture = img; paint(); };
    img.src = cf.texture;
  }
  const del = el('button', { type: 'button', class: 'myitem-del', text: t(S.lang, 'draw.myList.delete') });
  del.addEventListener('click', () => deleteCustom(cf.name));
  box.append(el('div', { class: 'myitem' }, preview, el('span', { class: 'koiName', text: cf.name }), del));
}

async function deleteCustom(name) {
  if (!window.confirm(t(S.lang, 'draw.myList.confirmDelete', { name }))) return;
  if (await save((cur) => { cur.customFish = null; })) renderDraw();
}

/* ---------------------------------------------------------------- my fish */

// The pond's fish "k0" … "k{count-1}", with the names and fed counts the pond stores.
function pondFish() {
  const s = S.settings;
  const out = [];
  for (let i = 0; i < s.fishCount; i++) {
    const id = `k${i}`;
    const stored = s.koi[id] || {};
    out.push({ id, index: i, name: stored.name || defaultKoiName(i, S.lang), fed: stored.fed || 0 });
  }
  return out;
}

const closeness = (fed) => Math.min(100, Math.round(fed * 4));
const moodKey = (aff) => (aff >= 60 ? 'myfish.mood.clingy' : aff >= 20 ? 'myfish.mood.close' : 'myfish.mood.curious');
// The colour of the fish's variety in the pond.
const dotColor = (i) => koiStyleFor(i).spot;

function renderMyFish() {
  const all = pondFish();
  const byFed = all.slice().sort((a, b) => b.fed - a.fed || a.index - b.index);
  const top = byFed.filter((f) => f.fed > 0).slice(0, FEED_TOP);
  $('feedTopBox').replaceChildren(...(top.length ? top.map((f, i) => el('div', null,
    el('span', { class: 'feedrank', text: i + 1 }), el('span', { class: 'koiName', text: f.name }),
    el('span', { class: 'koiAff', text: t(S.lang, 'myfish.fed', { n: f.fed }) }))) : [el('div', { class: 'sval', text: t(S.lang, 'myfish.noFeed') })]));
  $('myFishItems').replaceChildren(...byFed.slice(0, MYFISH_MAX).map((f) => {
    const aff = closeness(f.fed);
    const rename = el('button', { type: 'button', class: 'koiRename', 'data-koi': f.id, text: t(S.lang, 'myfish.rename') });
    rename.addEventListener('click', () => openRename(f));
    return el('div', { 'data-koi': f.id },
      el('span', { class: 'koiDot', style: `background:${dotColor(f.index)}` }), el('span', { class: 'koiName', text: f.name }),
      el('span', { class: 'koiAff', text: t(S.lang, 'myfish.aff', { v: aff }) }), el('span', { class: 'koiMood', text: t(S.lang, moodKey(aff)) }),
      rename);
  }));
}

// The pond stores fed counts as it goes: read them again when the view is opened.
async function refreshMyFish() {
  renderMyFish();
  // A file that cannot be read leaves the list as it was.
  const r = await readSettingsFile(invoke);
  if (r.ok) { S.settings = r.settings; renderMyFish(); }
}

function openRename(f) {
  S.renaming = f.id;
  $('nameInput').value = f.name;
  openModal($('nameModal'));
  $('nameInput').focus();
  $('nameInput').select();
}

async function confirmRename() {
  const id = S.renaming;
  if (!id || !isModalOpen($('nameModal'))) return;
  const name = cleanName($('nameInput').value);
  if (!name) { say('myfish.nameInvalid'); return; }
  closeModal($('nameModal'));
  S.renaming = null;
  if (await save((cur) => { cur.koi[id] = Object.assign({}, cur.koi[id], { name }); })) {
    renderMyFish();
    say('toast.renamed', { name });
  }
}

function wireMyFish() {
  $('nameConfirm').addEventListener('click', confirmRename);
  $('nameCancel').addEventListener('click', () => { S.renaming = null; closeModal($('nameModal')); });
  $('nameModal').addEventListener('keydown', (e) => {
    if (e.key === 'Enter') { e.preventDefault(); confirmRename(); }
    if (e.key === 'Escape') { e.preventDefault(); S.renaming = null; closeModal($('nameModal')); }
  });
}

/* ---------------------------------------------------------------- about */

async function renderAbout() {
  const api = host();
  try {
    const version = api && api.app && typeof api.app.getVersion === 'function' ? await api.app.getVersion() : null;
    if (typeof version === 'string' && version) {
      $('appVersion').textContent = version;
      $('buildFingerprint').textContent = `${version} · ${new URL(import.meta.url).pathname.split('/').pop()}`;
    }
  } catch (e) {
    dlog.warn(`version query failed: ${e}`);
  }
}

function wireAbout() {
  $('logPathBtn').addEventListener('click', async () => {
    try {
      $('logPathVal').textContent = String(await invoke('log_path', {}));
    } catch (e) {
      fail(e);
    }
  });
  $('logOpenBtn').addEventListener('click', () => invoke('log_open', {}).catch(fail));
}

/* ---------------------------------------------------------------- start */

// Every text that depends on state, written again after the keyed ones.
function renderAll() {
  renderSettings();
  renderDraw();
  renderMyFish();
}

// Texts served with a key that the script writes from state from now on (a key would overwrite them).
const SCRIPT_OWNED = ['owmKeyState', 'liveStatus', 'baseColorName', 'bodyWVal', 'tailLenVal', 'brushSizeVal', 'brushAlphaVal'];

async function start() {
  dlog.initDiag('settings');
  for (const id of SCRIPT_OWNED) $(id).removeAttribute('data-i18n');
  for (const [name, v] of Object.entries(VIEWS)) $(v.menu).addEventListener('click', () => showView(name));
  buildLangDD();
  wireSettings();
  wireDraw();
  wireMyFish();
  wireAbout();
  listen('settings-show-view', (payload) => showView(typeof payload === 'string' ? payload : 'settings'));
  // The pond stores what its own windows answer (the weather key, a fish's name): show it.
  listen(SETTINGS_CHANGED_EVENT, rereadSettings);

  const [settings] = await Promise.all([readSettings(), readAutostart(), readPerfMode()]);
  S.settings = settings;
  applyLang(settings.lang);
  invoke('set_menu_lang', { lang: S.lang }).catch((e) => dlog.warn(`set_menu_lang failed: ${e}`));
  $('backupRow').hidden = false;
  showView(new URLSearchParams(location.search).get('view') || 'settings');
  renderAbout();
  checkLive();
  pollBatch();
  window.__settingsReady = true;
}

start();
