// Joins the class names that are set.
export default function cx(...names) {
  return names.filter(Boolean).join(' ');
}
